/*
 * Small file-system helpers built on QFile, QFileInfo and statvfs. They share no state, and each
 * stands alone. They report failure by return value, by a log line or, for reading text, by a
 * thrown QString.
 */
#include "file_support.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sys/statvfs.h>

namespace support_misc {

bool mounted_noexec(QString const& path) {
    // A failed statvfs call, for example on a missing path, gives false, the same answer as a
    // mount that allows programs to run.
    struct statvfs status {};
    return ::statvfs(QFile::encodeName(path).constData(), &status) == 0 &&
           (status.f_flag & ST_NOEXEC) != 0;
}

bool mark_file_executable(QString path) {
    QFile file(path);
    if (!file.exists()) {
        qWarning() << "Failed to mark file (doesn't exist) as executable:" << path;
        return false;
    }
    qDebug() << "Changing file permissions to make it executable:" << path;
    // The existing bits are kept and all three execute bits are added; the result of
    // setPermissions is what is returned.
    return file.setPermissions(file.permissions() | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                               QFileDevice::ExeOther);
}

void ensure_file_is_deleted(QString path) {
    QFileInfo const info(path);
    // A directory or a missing path is left alone. The result of the removal is not checked.
    if (info.exists() && info.isFile())
        QFile::remove(path);
}

QString load_text_file(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QStringLiteral("Couldn't open file: %1").arg(path);
    QByteArray const bytes = file.readAll();
    // qstrnlen stops at the first NUL or at the array's end, so file bytes "ab", NUL, "cd" give
    // "ab".
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), bytes.size())));
}

QString maybe_use_file_instead_of_resource(QString path) {
    return path;
}

QString remove_carriage_returns(QString text, QChar c) {
    return text.remove(c);
}

void show_resources() {
    QDirIterator it(QStringLiteral(":resources"), QDirIterator::Subdirectories);
    while (it.hasNext())
        qDebug() << it.next();
}

} // namespace support_misc
