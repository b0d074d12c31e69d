// The private temporary folders that killed runs left behind: removed at the next start-up when
// their run has ended, and nothing else is.

#include "files/stale_folders.h"
#include "support/message_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// How the entry next to this run's own folder is made.
enum class Entry {
    // The owner file holds the id of a process that has ended and been reaped.
    dead_owner,
    // The owner file is written by write_owner_file, so it holds this running test's own id.
    live_owner,
    no_owner_file,
    // The owner file holds text that is not a decimal number.
    unreadable_owner,
    // A dead owner, but the folder is handed to another user id; only root can set this up.
    other_users,
    // An upgrade_ named symbolic link pointing at a folder elsewhere whose owner file names an
    // ended process.
    symbolic_link,
    // A dead owner, but the name lacks the upgrade_ prefix.
    not_named_upgrade,
};

// The id of a process that has ended and been reaped.
pid_t ended_process() {
    // The child leaves at once with _exit. waitpid reaps it, so the returned id belongs to a
    // process that has ended, not to a zombie.
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// True only when the owner file opens and every byte of content is written.
bool write_owner(QString const& folder, QByteArray const& content) {
    QFile file(folder + "/" + Files::owner_file_name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray dead_owner() {
    return QByteArray::number(qint64(ended_process()));
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class StaleFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void owner_file_holds_this_process_id() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Files::write_owner_file(folder.path());
        QFile file(folder.filePath(Files::owner_file_name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // trimmed lets the owner file end with a newline; the content must otherwise be the
        // decimal process id.
        QCOMPARE(file.readAll().trimmed(), QByteArray::number(qint64(::getpid())));
    }

    void only_folders_of_ended_runs_are_removed_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("removed");
        QTest::newRow("owner has ended") << Entry::dead_owner << true;
        QTest::newRow("owner lives") << Entry::live_owner << false;
        QTest::newRow("no owner file (an older tool)") << Entry::no_owner_file << false;
        QTest::newRow("owner file without a process id") << Entry::unreadable_owner << false;
        QTest::newRow("another user's") << Entry::other_users << false;
        QTest::newRow("symbolic link to a folder of an ended run") << Entry::symbolic_link << false;
        QTest::newRow("not named upgrade_") << Entry::not_named_upgrade << false;
    }
    // Each row builds one entry in a fresh parent folder, beside this run's own folder whose owner
    // has also ended. Of all rows, only dead_owner expects removal.
    void only_folders_of_ended_runs_are_removed() {
        QFETCH(Entry, entry);
        QFETCH(bool, removed);
        QTemporaryDir temporary_path;
        QTemporaryDir elsewhere; // a symbolic link's target
        QVERIFY(temporary_path.isValid() && elsewhere.isValid());
        QDir const parent(temporary_path.path());
        QString const name = entry == Entry::not_named_upgrade ? "other_x1Y2z3" : "upgrade_x1Y2z3";
        QString const path = parent.filePath(name);
        if (entry == Entry::symbolic_link) {
            QVERIFY(write_owner(elsewhere.path(), dead_owner()));
            QVERIFY(QFile::link(elsewhere.path(), path));
        } else {
            QVERIFY(parent.mkdir(name));
            // Puts a file inside so removal must cope with a non-empty folder.
            QVERIFY(QFile(path + "/firmware.bin").open(QIODevice::WriteOnly));
        }
        switch (entry) {
        case Entry::live_owner:
            Files::write_owner_file(path);
            break;
        case Entry::unreadable_owner:
            QVERIFY(write_owner(path, "12ab"));
            break;
        case Entry::other_users:
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(write_owner(path, dead_owner()));
            // Hands the folder to a different user and group id. A non-zero return fails the row
            // rather than testing the wrong case.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            break;
        case Entry::dead_owner:
        case Entry::not_named_upgrade:
            QVERIFY(write_owner(path, dead_owner()));
            break;
        default:
            break;
        }
        // This run's own folder is never removed, whatever its owner file says.
        QVERIFY(parent.mkdir("upgrade_own"));
        // The own folder's owner has ended too, so only its being passed as the argument keeps it.
        QVERIFY(write_owner(parent.filePath("upgrade_own"), dead_owner()));
        MessageLog log;

        Files::remove_folders_of_dead_runs(parent.filePath("upgrade_own"));

        // exists follows links, so isSymLink is needed to see a link that is still there.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QVERIFY(QFileInfo::exists(parent.filePath("upgrade_own/" + Files::owner_file_name)));
        // The link's target must be untouched. In every other row, elsewhere never gets an owner
        // file.
        QCOMPARE(QFileInfo::exists(elsewhere.filePath(Files::owner_file_name)),
                 entry == Entry::symbolic_link);
        // Exactly one "Removed" message per removed folder, and none otherwise.
        QCOMPARE(log.starting_with("info: Removed the temporary folder").size(), removed ? 1 : 0);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(StaleFoldersTest)
#include "tst_stale_folders.moc"
