// Start-up and shutdown of the built program, seen through its log lines.

#include "support/process_signal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs the program in a temporary directory of its own, so that its extraction directory can be
// looked for afterwards; changed_environment and then removed_environment are applied last.
class ProgramRun {
public:
    explicit ProgramRun(QStringList const& args,
                        QMap<QString, QString> const& changed_environment = {},
                        QStringList const& removed_environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "*.debug=false;default.debug=true");
        env.insert("TMPDIR", tmp.path());
        env.insert("XDG_RUNTIME_DIR", tmp.path());
        for (auto it = changed_environment.begin(); it != changed_environment.end(); ++it)
            env.insert(it.key(), it.value());
        for (QString const& name : removed_environment)
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(UPDATER_PROGRAM, args);
    }
    ~ProgramRun() {
        process.kill();
        process.waitForFinished();
    }

    QString log() {
        text += QString::fromUtf8(process.readAllStandardError());
        return text;
    }
    QString output() {
        output_text += QString::fromUtf8(process.readAllStandardOutput());
        return output_text;
    }
    // With the log window option, lines carry a level and a source in front and behind.
    bool logged(QString const& text) {
        for (QString const& line : log().split('\n'))
            if (line == text || line.endsWith(": " + text) || line.contains(": " + text + " ("))
                return true;
        return false;
    }
    bool finish_after_signal() {
        send_signal(process.processId(), SIGTERM);
        return process.waitForFinished(20000);
    }
    QStringList extraction_dirs() const {
        return QDir(tmp.path()).entryList({"upgrade_*"}, QDir::Dirs);
    }

    QTemporaryDir tmp;
    QProcess process;

private:
    QString text;
    QString output_text;
};

QString const self_test_line = "Result of execution test: status was";

// A dfu-util that leaves "<its path>.ran" behind when run.
bool write_marking_dfu_util(QString const& path) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\ntouch \"$0.ran\"\n");
    script.close();
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("flags");

        QTest::newRow("none") << QStringList{} << false << "isSet('-s')=false, isSet('-S')=false";
        QTest::newRow("-s") << QStringList{"-s"} << true << "isSet('-s')=true, isSet('-S')=false";
        QTest::newRow("--use-simulator")
            << QStringList{"--use-simulator"} << true << "isSet('-s')=true, isSet('-S')=false";
        QTest::newRow("-S") << QStringList{"-S"} << false << "isSet('-s')=false, isSet('-S')=true";
        QTest::newRow("-s -S") << QStringList{"-s", "-S"} << false
                               << "isSet('-s')=true, isSet('-S')=true";
        QTest::newRow("-S -s") << QStringList{"-S", "-s"} << false
                               << "isSet('-s')=true, isSet('-S')=true";
        QTest::newRow("-sl") << QStringList{"-sl"} << true << "isSet('-s')=true, isSet('-S')=false";
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(bool, simulated);
        QFETCH(QString, flags);
        ProgramRun run(args);

        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(self_test_line), 20000);
        QCOMPARE(run.extraction_dirs().size(), 1);
        QVERIFY(run.finish_after_signal());

        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 0, qPrintable(run.log().right(3000)));
        QVERIFY(run.logged("Initial value of 'simulator::use'=false, " + flags));
        QVERIFY(run.logged(simulated ? "Will use simulator (i.e. option 'use_simulator)."
                                     : "Will use real device (i.e. no option 'use_simulator'.)"));
        QVERIFY(run.logged("Compiled for platform (OS): Linux with 'DEBUG' not defined"));
        QTRY_VERIFY_WITH_TIMEOUT(run.logged("Starting sm_A"), 20000);
        QVERIFY(run.logged("Desired (embedded) FW info:"));
        QVERIFY(run.logged("  Type: ProductInfo: GRVL (43)"));
        QVERIFY(run.logged("  Rev.: B5"));
        QVERIFY(run.logged("app.exec() returns: 0"));
        QVERIFY(run.logged("Waiting 2 s before deleting objects"));
        QCOMPARE(run.extraction_dirs(), QStringList());
    }

    // The carried dfu-util is Debian's release, whose banner differs from the expected one: the
    // self test says so and start-up goes on.
    void real_tool_mismatch_is_reported() {
        ProgramRun run({});
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(self_test_line), 20000);
        QVERIFY(run.finish_after_signal());
        QString const log = run.log();
        int const verdict = log.indexOf(self_test_line);
        QVERIFY(log.indexOf("Extracted \"dfu-util\"") < verdict);
        QVERIFY(log.mid(verdict).startsWith(self_test_line + " ok and output: \"dfu-util 0."));
        QVERIFY(!log.contains("as expected"));
        // The banner's lines as lines of the log, not as escapes.
        QVERIFY2(log.mid(verdict).contains("\nCopyright "), qPrintable(log.mid(verdict)));
        QVERIFY(!log.contains("\\nCopyright"));
    }

    // A temporary folder that takes no more than 16 KiB per file, as a nearly full disk does:
    // the carried dfu-util cannot be copied. Start-up ends with a message and runs nothing,
    // with a window as without one.
    void carried_files_that_cannot_be_copied_end_start_up_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("window") << QStringList{"-s"} << 1;
        QTest::newRow("headless") << QStringList{"-s", "--headless", "--once"} << 4;
    }
    void carried_files_that_cannot_be_copied_end_start_up() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTemporaryDir tmp;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", tmp.path());
        process.setProcessEnvironment(env);
        // Writes past the limit fail (EFBIG) rather than end the program (SIGXFSZ).
        process.start("bash", QStringList{"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                          UPDATER_PROGRAM} +
                                  args);
        QVERIFY(process.waitForFinished(20000));
        QString const errors = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == status, qPrintable(errors));
        QVERIFY2(errors.contains("The tool cannot copy its files into the temporary folder"),
                 qPrintable(errors));
        QVERIFY2(!errors.contains("Start "), qPrintable(errors)); // no dfu-util run
        QCOMPARE(QDir(tmp.path()).entryList({"upgrade_*"}, QDir::Dirs), QStringList());
    }

    // A record that cannot be kept would leave the line without its audit trail: start-up ends
    // before any dfu-util run, with the file named, with a window as without one.
    void record_file_that_cannot_be_opened_stops_start_up_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("window") << QStringList{"-s"} << 1;
        QTest::newRow("headless") << QStringList{"-s", "--headless", "--once"} << 4;
    }
    void record_file_that_cannot_be_opened_stops_start_up() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTemporaryDir records;
        for (QString const& path : {records.path(), records.filePath("missing/units.jsonl")}) {
            ProgramRun run(args + QStringList{"--record", path});
            QVERIFY(run.process.waitForFinished(20000));
            QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
            QVERIFY2(run.process.exitCode() == status, qPrintable(run.log()));
            QVERIFY2(run.log().contains("The tool cannot open the record file " + path +
                                        " for appending: "),
                     qPrintable(run.log()));
            QVERIFY2(!run.log().contains("Start "), qPrintable(run.log())); // no dfu-util run
        }
    }

    void unknown_option_fails_before_start_up() {
        ProgramRun run({"--bogus"});
        QVERIFY(run.process.waitForFinished(20000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 64);
        QVERIFY(run.log().contains("Unknown option 'bogus'."));
        QVERIFY(!run.log().contains("Will use"));
        QCOMPARE(run.extraction_dirs(), QStringList());
    }

    // Read before anything needs a display: no application object that needs one is made for
    // a wrong command line, the help or the version, in window and headless mode alike.
    void command_line_without_a_display_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("on_output"); // else on the error stream
        QTest::addColumn<QString>("text");   // how that stream begins; the other one stays empty

        QString const usage = QStringLiteral("Usage: %1 [options]\n").arg(UPDATER_PROGRAM);
        QString const need_headless =
            "updater: --install, --once, --wait and --parallel need --headless. See --help.\n";

        QTest::newRow("--bogus") << QStringList{"--bogus"} << 64 << false
                                 << "updater: Unknown option 'bogus'. See --help.\n";
        QTest::newRow("-x") << QStringList{"-x"} << 64 << false
                            << "updater: Unknown option 'x'. See --help.\n";
        QTest::newRow("extra word") << QStringList{"foo"} << 64 << false
                                    << "updater: Unexpected argument 'foo'. See --help.\n";
        QTest::newRow("extra word after an option")
            << QStringList{"-s", "extra"} << 64 << false
            << "updater: Unexpected argument 'extra'. See --help.\n";
        QTest::newRow("--wait without value")
            << QStringList{"--wait"} << 64 << false
            << "updater: Missing value after '--wait'. See --help.\n";
        QTest::newRow("--once without --headless")
            << QStringList{"--once"} << 64 << false << need_headless;
        QTest::newRow("headless, --bogus") << QStringList{"--headless", "--bogus"} << 64 << false
                                           << "updater: Unknown option 'bogus'. See --help.\n";
        QTest::newRow("headless, --wait not a number")
            << QStringList{"--headless", "--wait", "soon"} << 64 << false
            << "updater: --wait takes a whole number of seconds. See --help.\n";
        QTest::newRow("--record without value")
            << QStringList{"--record"} << 64 << false
            << "updater: Missing value after '--record'. See --help.\n";
        QTest::newRow("--record empty") << QStringList{"--record", ""} << 64 << false
                                        << "updater: --record takes a file name. See --help.\n";
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << true << "updater " UPDATER_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << true << "updater " UPDATER_VERSION "\n";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << true << usage;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << true << usage;
    }
    void command_line_without_a_display() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(bool, on_output);
        QFETCH(QString, text);
        ProgramRun run(args, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});

        QVERIFY(run.process.waitForFinished(20000));
        QString const problems = run.output() + "\n--- error stream:\n" + run.log();
        QVERIFY2(run.process.exitStatus() == QProcess::NormalExit, qPrintable(problems));
        QVERIFY2(run.process.exitCode() == status, qPrintable(problems));
        QString const wanted = on_output ? run.output() : run.log();
        QString const other = on_output ? run.log() : run.output();
        QVERIFY2(wanted.startsWith(text), qPrintable(problems));
        QVERIFY2(other.isEmpty(), qPrintable(problems));
        if (!on_output)
            QCOMPARE(wanted, text); // one line, nothing else
        QCOMPARE(run.extraction_dirs(), QStringList());
    }

    // Without its private directory the program would run the first dfu-util on PATH and write
    // at the root: it stops before any command, with the reason on the error stream.
    void missing_temporary_directory_stops_start_up_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("default message handler") << QStringList{};
        QTest::newRow("log window") << QStringList{"-l"};
        QTest::newRow("simulator") << QStringList{"-s"};
    }
    void missing_temporary_directory_stops_start_up() {
        QFETCH(QStringList, args);
        QTemporaryDir bin;
        QVERIFY(write_marking_dfu_util(bin.filePath("dfu-util")));
        QString const missing = bin.filePath("missing");
        ProgramRun run(
            args, {{"TMPDIR", missing}, {"PATH", bin.path() + ":" + qEnvironmentVariable("PATH")}});

        QVERIFY(run.process.waitForFinished(20000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QString const log = run.log();
        QVERIFY2(run.process.exitCode() == 1, qPrintable(log));
        QVERIFY2(run.logged("Cannot create a private temporary directory in " + missing +
                            ": No such file or directory. Set TMPDIR to a writable directory."),
                 qPrintable(log));
        QVERIFY(!log.contains("Start"));
        QVERIFY(!log.contains(self_test_line));
        QVERIFY(!QFile::exists(bin.filePath("dfu-util.ran")));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "support/process_signal.h"
#include "tst_startup.moc"
