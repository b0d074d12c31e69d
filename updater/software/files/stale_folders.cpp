#include "stale_folders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

const QString owner_file_name = QStringLiteral("owner.pid");

namespace {

// A folder of this user's own, not a symbolic link to one: only such a folder is removed.
bool own_real_folder(QString const& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid();
}

// The process id in the folder's owner file; 0 when there is none, or no valid one (a file being
// written right now counts as none).
pid_t owner_of(QString const& folder) {
    QFile file(folder + QStringLiteral("/") + owner_file_name);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool valid = false;
    long long const pid = file.read(32).trimmed().toLongLong(&valid);
    return valid && pid > 0 && pid == pid_t(pid) ? pid_t(pid) : 0;
}

bool has_ended(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void write_owner_file(QString const& folder) {
    QFile file(folder + QStringLiteral("/") + owner_file_name);
    QByteArray const pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pid) != pid.size() ||
        !file.flush())
        qInfo().noquote() << QStringLiteral("Cannot write %1 (%2): were this run killed, a later "
                                            "one would leave its folder behind")
                                 .arg(file.fileName(), file.errorString());
}

void remove_folders_of_dead_runs(QString const& own_folder) {
    QFileInfo const own(own_folder);
    QDir const temporary_path = own.absoluteDir();
    // The prefix is compared here: with a wildcard name filter, LeakSanitizer's check at exit
    // crashed on the main thread's thread-local storage (Qt 6.4, glibc 2.36).
    QStringList const names = temporary_path.entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (QString const& name : names) {
        QString const folder = temporary_path.filePath(name);
        if (!name.startsWith(QLatin1String("upgrade_")) || name == own.fileName() ||
            !own_real_folder(folder))
            continue;
        pid_t const owner = owner_of(folder);
        if (owner == 0 || !has_ended(owner))
            continue;
        bool const removed = QDir(folder).removeRecursively();
        qInfo().noquote() << QStringLiteral("%1 the temporary folder %2 of an earlier run "
                                            "(process %3) that has ended")
                                 .arg(removed ? QStringLiteral("Removed")
                                              : QStringLiteral("Could not remove"),
                                      folder, QString::number(owner));
    }
}

} // namespace Files
