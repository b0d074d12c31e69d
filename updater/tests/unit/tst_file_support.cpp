// Small file and platform routines.

#include "files/file_support.h"
#include "files/platform.h"
#include "support/message_log.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Tests the support_misc helpers against files written into one temporary directory kept for the
// whole test object. Each helper is driven with inputs that reach its edge cases. These cover text
// loading that decodes UTF-8 and stops at a NUL, carriage-return removal, deleting only regular
// files, setting execute permissions with the messages captured by MessageLog, Platform's debug
// text and the platform this build targets.
class FileSupportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void load_text_file_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        // ü and ß are two bytes each in UTF-8, and the carriage return before the line feed is
        // kept.
        QTest::newRow("UTF-8, carriage returns kept")
            << QByteArray("gr\xC3\xBC\xC3\x9F\r\nzwei") << QString::fromUtf8("grüß\r\nzwei");
        // The text ends at the first NUL: the 12 bytes "before", NUL, "after" give "before".
        QTest::newRow("ends at a NUL byte") << QByteArray("before\0after", 12) << QString("before");
    }
    void load_text_file() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(support_misc::load_text_file(write_file(dir, "text", bytes)), text);
    }

    void load_text_file_throws_for_a_missing_file() {
        QString const path = dir.filePath("missing.json");
        // The failure comes as a thrown QString naming the path; QFAIL is reached only when
        // nothing is thrown.
        try {
            support_misc::load_text_file(path);
            QFAIL("no error raised");
        } catch (QString const& error) {
            QCOMPARE(error, "Couldn't open file: " + path);
        }
    }

    void remove_carriage_returns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("pairs become line feeds") << "a\r\nb\r\n\r\n"
                                                 << "a\nb\n\n";
        // A carriage return and line feed pair becomes a line feed, while a lone carriage return
        // is dropped.
        QTest::newRow("lone carriage return") << "a\rb"
                                              << "ab";
        QTest::newRow("nothing to remove") << "a\nb"
                                           << "a\nb";
    }
    void remove_carriage_returns() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // QChar(13) is the carriage return, passed as the character to remove.
        QCOMPARE(support_misc::remove_carriage_returns(text, QChar(13)), result);
    }

    void ensure_file_is_deleted_removes_only_regular_files() {
        QString const file = write_file(dir, "old.bin", "x");
        support_misc::ensure_file_is_deleted(file);
        QVERIFY(!QFile::exists(file));

        // A directory of that name is left in place, and a path that never existed must not make
        // the call fail.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        support_misc::ensure_file_is_deleted(dir.filePath("folder"));
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());

        support_misc::ensure_file_is_deleted(dir.filePath("never-there"));
    }

    void mark_file_executable() {
        QString const file = write_file(dir, "tool", "#!/bin/sh\n");
        // MessageLog collects the messages logged while it exists, which the contains checks then
        // read.
        MessageLog log;
        QVERIFY(support_misc::mark_file_executable(file));
        QFile::Permissions const exe = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        // All three execute bits, for owner, group and others, must be set.
        QCOMPARE(QFile::permissions(file) & exe, exe);
        QVERIFY(log.contains("debug: Changing file permissions to make it executable: \"" + file +
                             "\""));

        QString const missing = dir.filePath("missing");
        // A missing file gives false and a warning naming it.
        QVERIFY(!support_misc::mark_file_executable(missing));
        QVERIFY(log.contains("warning: Failed to mark file (doesn't exist) as executable: \"" +
                             missing + "\""));
    }

    void platform_text_forms_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("Linux") << 0 << "Linux";
        QTest::newRow("macOS") << 1 << "macOS";
        QTest::newRow("windows") << 2 << "windows";
        QTest::newRow("unknown") << 3 << "unknown";
        // A value outside the enumeration prints nothing, so the brackets enclose two spaces.
        QTest::newRow("outside the enumeration") << 7 << "";
    }
    void platform_text_forms() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QString line;
        QDebug(&line) << "[" << support_misc::Platform(value) << "]" << QString("quoted");
        // Unquoted, followed by the usual space, and quoting restored afterwards.
        QCOMPARE(line, QString("[ %1 ] \"quoted\" ").arg(text));
    }

    void this_build_is_for_linux() {
        // Without an argument it returns this build's platform; with one, it tells whether the
        // build is for that platform.
        QCOMPARE(support_misc::compiled_for_platform(), support_misc::Linux);
        QVERIFY(support_misc::compiled_for_platform(support_misc::Linux));
        QVERIFY(!support_misc::compiled_for_platform(support_misc::windows));
    }
};

QTEST_GUILESS_MAIN(FileSupportTest)
#include "tst_file_support.moc"
