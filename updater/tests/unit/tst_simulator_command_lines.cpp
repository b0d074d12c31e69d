// The command lines that the program gives the simulator script, recorded by a stand-in.
//
// This test is built with its own copy of the simulator set-up whose simulator directory is a
// test directory (see simulator_tests.cmake). The stand-in is put there under the script's name,
// so the program runs it exactly where it runs the script, through the rewritten command table
// and the ordinary runner.

#include "dfu/command.h"
#include "dfu/run_command.h"
#include "dfu/simulator.h"
#include "support/message_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One line per run: how it was started (program, then each argument, separated by "|"), and
// the images directory it was told.
char const* const stand_in_script = R"(#!/bin/sh
{ printf '%s' "$0"; printf '|%s' "$@"; printf '\n'; } >> "$STAND_IN_RECORD"
printf '%s\n' "${DFU_UTIL_SIMULATOR_IMAGES-unset}" >> "$STAND_IN_RECORD.images"
[ "${STAND_IN_EXIT:-0}" = killed ] && kill -9 $$
exit "${STAND_IN_EXIT:-0}"
)";

// The recording script is written to this path. Each test compares the recorded $0 against it, so
// the program must start the script at exactly this path.
QString const script_path = QStringLiteral(UPDATER_SIMULATOR_DIR "/dfu-util_simulator.sh");

// Returns the non-empty lines of a file. A missing or unopenable file gives an empty list, which
// is how "nothing recorded" shows up in comparisons.
QStringList lines_of(QString const& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, so a file holding two records
    // yields exactly two entries.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A file path with a space: it must stay one argument.
QString const target_file = QStringLiteral("/tmp/upgrade dir/uploaded.bin");

} // namespace

// Both types need metatype registration so QTest::addColumn and QFETCH can carry them through data
// rows.
Q_DECLARE_METATYPE(DFU::CmdID)
Q_DECLARE_METATYPE(simulator::Setup)

class SimulatorCommandLinesTest : public QObject {
    Q_OBJECT

    QTemporaryDir record_dir;
    // Snapshot of DFU::commands taken before any test runs. init and cleanupTestCase restore it,
    // so a table changed by one test never leaks into the next.
    std::map<DFU::CmdID, DFU::Command> original_commands;

    // The script appends one line per run to this file, and the images directory to the same path
    // with ".images" appended.
    QString record_path() const { return record_dir.filePath("record"); }

    // What the stand-in recorded: one run, program and arguments.
    QStringList the_only_run() const {
        // With exactly one run, the line splits on "|" into program then arguments. Otherwise the
        // result starts with "runs:", which can never equal an expected list starting with the
        // script path, and the failure shows every run. For example, runs "a|b" and "c" give
        // {"runs:", "a|b;c"}.
        QStringList const runs = lines_of(record_path());
        return runs.size() == 1 ? runs.front().split('|') : QStringList{"runs:", runs.join(";")};
    }

private slots:
    // Writes the recording script and exports STAND_IN_RECORD into this process's environment, so
    // every script the program starts inherits the record path.
    void initTestCase() {
        QVERIFY(record_dir.isValid());
        QVERIFY(QDir().mkpath(UPDATER_SIMULATOR_DIR));
        QFile::remove(script_path);
        QFile script(script_path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(stand_in_script);
        script.close();
        // Without the owner execute bit, the script could not be started directly through its #!
        // line.
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        qputenv("STAND_IN_RECORD", record_path().toLocal8Bit());
        original_commands = DFU::commands;
    }
    // Runs before every test function and every data row. It clears both record files so
    // the_only_run sees only this row's runs. It also unsets STAND_IN_EXIT so the script exits 0,
    // and unsets DFU_UTIL_SIMULATOR_IMAGES so the script records "unset" unless the program itself
    // sets it.
    void init() {
        DFU::commands = original_commands;
        QFile::remove(record_path());
        QFile::remove(record_path() + ".images");
        qunsetenv("STAND_IN_EXIT");
        qunsetenv("DFU_UTIL_SIMULATOR_IMAGES");
    }
    // Leaves the command table as found and deletes the script from the simulator directory.
    void cleanupTestCase() {
        DFU::commands = original_commands;
        QFile::remove(script_path);
    }

    // Each command yields two rows, one per progress setup.
    void every_command_reaches_the_script_data() {
        QTest::addColumn<DFU::CmdID>("id");
        QTest::addColumn<simulator::Setup>("setup");
        QTest::addColumn<QStringList>("caller_args");
        QTest::addColumn<QStringList>("expected");

        struct Row {
            char const* name;
            DFU::CmdID id;
            char const* script_command;
            QStringList dfu_util_args;
            QStringList caller_args;
        };
        // script_command need not match the row name: upload_FW_info sends "upload_FW" to the
        // script.
        Row const rows[] = {
            {"version", DFU::version, "version", {"-V"}, {}},
            {"list", DFU::list, "list", {"-d", "0483", "-l"}, {}},
            {"upload_OTP",
             DFU::upload_OTP,
             "upload_OTP",
             {"-d", "0483", "-a", "2", "-s", "0x1FFF7800:512", "-U"},
             {target_file}},
            {"upload_FW_info",
             DFU::upload_FW_info,
             "upload_FW",
             {"-d", "0483", "-a", "0", "-s", "0x08000000:2048", "-U"},
             {target_file}},
            {"upload_FW",
             DFU::upload_FW,
             "upload_FW",
             {"-d", "0483", "-a", "0"},
             {"-s", "0x08000000:7380", "-U", target_file}},
            {"download_FW",
             DFU::download_FW,
             "download_FW",
             {"-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D"},
             {target_file}},
            {"setup_prepared_config",
             DFU::setup_prepared_config,
             "setup_prepared_config",
             {},
             {"up_to_date"}},
        };
        // Expected arguments are "--dfu-util-command", the script command, "--fast-progress" only
        // for the fast setup, then the table's dfu-util arguments, then the caller's. For
        // upload_FW with fast progress: "--dfu-util-command", "upload_FW", "--fast-progress",
        // "-d", "0483", "-a", "0", "-s", "0x08000000:7380", "-U", then target_file.
        for (Row const& row : rows) {
            QStringList const head = {"--dfu-util-command", row.script_command};
            QStringList const tail = row.dfu_util_args + row.caller_args;
            QTest::addRow("%s, normal progress", row.name)
                << row.id << simulator::normal_progress << row.caller_args << head + tail;
            QTest::addRow("%s, fast progress", row.name)
                << row.id << simulator::fast_progress << row.caller_args
                << head + QStringList{"--fast-progress"} + tail;
        }
    }
    void every_command_reaches_the_script() {
        QFETCH(DFU::CmdID, id);
        QFETCH(simulator::Setup, setup);
        QFETCH(QStringList, caller_args);
        QFETCH(QStringList, expected);
        simulator::setup_for_simulated_dfu_util(setup);

        QCOMPARE(DFU::run_command(id, caller_args).exit_code, 0);

        // The script prints each "$@" entry after its own "|", so target_file's space survives
        // only if it reached the script as one argument.
        QCOMPARE(the_only_run(), QStringList{script_path} + expected);
    }

    void script_path_is_in_the_simulator_directory() {
        QCOMPARE(simulator::dfu_util_path("dfu-util_simulator.sh"), script_path);
    }

    // init unset DFU_UTIL_SIMULATOR_IMAGES, so a recorded directory can only have come through the
    // environment the program gave the script.
    void script_is_told_where_the_images_are() {
        simulator::setup_for_simulated_dfu_util(simulator::normal_progress);
        DFU::run_command(DFU::list, {});
        QCOMPARE(lines_of(record_path() + ".images"), QStringList{UPDATER_SIMULATOR_IMAGES_DIR});
    }

    // The script exits with STAND_IN_EXIT. The word "killed" instead makes it send itself signal
    // 9, and that row expects -1 as the result and in the message.
    void prepared_configuration_result_data() {
        QTest::addColumn<QString>("script_exit");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("failure_lines");
        QTest::newRow("accepted") << "0" << 0 << QStringList{};
        QTest::newRow("rejected")
            << "3" << 3
            << QStringList{"info: Failed to setup simulation config  \"no_such\" with code 3"};
        QTest::newRow("killed") << "killed" << -1
                                << QStringList{
                                       "info: Failed to setup simulation config  \"no_such\" "
                                       "with code -1"};
    }
    void prepared_configuration_result() {
        QFETCH(QString, script_exit);
        QFETCH(int, result);
        QFETCH(QStringList, failure_lines);
        simulator::setup_for_simulated_dfu_util(simulator::fast_progress);
        // Set after setup and before the call so the script started by sim_setup_prepared_config
        // inherits it.
        qputenv("STAND_IN_EXIT", script_exit.toLatin1());
        // Created before the call so it captures the failure message. The "accepted" row expects
        // no such message.
        MessageLog log;

        QCOMPARE(simulator::sim_setup_prepared_config("no_such"), result);

        QCOMPARE(log.starting_with("info: Failed to setup"), failure_lines);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(SimulatorCommandLinesTest)
#include "tst_simulator_command_lines.moc"
