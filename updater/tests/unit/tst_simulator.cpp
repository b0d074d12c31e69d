// The simulator script playing the unit, driven through the program's own device operations.
// Every test has a private state directory; the script runs with fast progress.

#include "dfu/dfu_util.h"
#include "dfu/dfu_util_parser.h"
#include "dfu/firmware_transfer.h"
#include "dfu/read_device_info.h"
#include "dfu/run_command.h"
#include "dfu/scan.h"
#include "dfu/simulator.h"
#include "files/files.h"
#include "files/resource_bundles.h"
#include "state_machines/sm_a.h"
#include "support/boot_loader_listing.h"
#include "support/message_log.h"
#include "support/worker_signal_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The serial that the tests expect the script's unit to report; scans, listings and the -S
// selections below are compared against it.
QString const the_serial = QStringLiteral("3276386A3139");
// The device every write, read-back and upload below is aimed at, built from the_serial.
DFU::DeviceItem const the_unit{the_serial};
QString const second_serial = QStringLiteral("2084345B4E31"); // the other unit of two_units
// Upper bound for each wait in this file: a script run, the stat probe and each signal the worker
// must send.
constexpr int patience_ms = 10000;

// The names that the script accepts for setup_prepared_config.
QStringList const configuration_names = {
    "older_revision", "up_to_date",     "no_unit",     "blank_otp",        "other_product",
    "two_units",      "otp_unreadable", "write_fails", "readback_differs", "unknown_revision",
    "default",        "plug",           "unplug",
};

// A file that cannot be opened reads as an empty array, so a file that was never made compares
// equal to empty or zero-size expectations.
QByteArray contents_of(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image extracted in initTestCase; it is both what gets written to the unit and what
// read-backs are compared with.
QString carried_image() {
    return Files::external_dir.filePath(Files::desired_FW_fileName_bin);
}
// Where uploads put what they read from the unit's flash; it is overwritten by each read-back.
QString read_back_file() {
    return Files::external_dir.filePath(Files::uploaded_FW_fileName_bin);
}

// True only when the selection call returns 0; it writes into the directory named by
// DFU_UTIL_SIMULATOR_STATE and creates that directory on first use.
bool choose(QString const& configuration) {
    return simulator::sim_setup_prepared_config(configuration) == 0;
}

// Scans until the unit shows again; the number of scans that missed it, or -1 when it stays
// away longer than a restart may take.
int scans_without_the_unit() {
    // Up to six scans, with missed running from 0 to 5. If the unit is found on the third scan,
    // the result is 2; six misses in a row give -1.
    for (int missed = 0; missed <= 5; ++missed)
        if (DFU::make_scan().error == 0)
            return missed;
    return -1;
}

// Starts the script without waiting for it, so several can run at once. The caller owns the
// returned process and collects it with finish. The command and --fast-progress always come before
// the caller's arguments.
QProcess* start_script(QString const& command, QStringList const& args) {
    auto* process = new QProcess;
    process->start(simulator::dfu_util_path("dfu-util_simulator.sh"),
                   QStringList{"--dfu-util-command", command, "--fast-progress"} + args);
    return process;
}

// The outcome of one script run, with the two output streams kept separate.
struct ScriptRun {
    int exit_code = -1; // also when it did not end in time
    QByteArray output;
    QByteArray error;
};

ScriptRun finish(QProcess& process) {
    ScriptRun run;
    // The exit code is kept only when the script ended within patience_ms and was not killed or
    // crashed; otherwise run.exit_code stays -1, so a test that expects any real code fails.
    if (process.waitForFinished(patience_ms) && process.exitStatus() == QProcess::NormalExit)
        run.exit_code = process.exitCode();
    // Both streams are read even after a timeout, so whatever the script printed before it stopped
    // still shows in a failure message.
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

// Runs the script itself, keeping standard output and standard error apart.
ScriptRun run_script(QString const& command, QStringList const& args) {
    // The unique_ptr owns the process made by start_script and deletes it once finish has
    // collected its result.
    std::unique_ptr<QProcess> const process(start_script(command, args));
    return finish(*process);
}

// For its lifetime, a stand-in for BSD's stat comes first on PATH: like that one, it rejects
// GNU's format option -c.
class BsdStatFirstOnPath {
    // Holds the wrapper script; the directory and the script go away with this object.
    QTemporaryDir dir;
    // Captured before the constructor body changes PATH, so the destructor restores the value seen
    // at construction.
    QByteArray const saved_path = qgetenv("PATH");

public:
    BsdStatFirstOnPath() {
        // Looked up while PATH is still unchanged, so the wrapper execs the real stat and not
        // itself.
        QString const real_stat = QStandardPaths::findExecutable("stat");
        QFile script(dir.filePath("stat"));
        // If the script cannot be written, PATH is left as it was and refuses_c reports false,
        // which makes the tests that check it fail rather than run against the real stat.
        if (!script.open(QIODevice::WriteOnly))
            return;
        // Any argument that begins with -c, --format or --printf makes the script print a
        // BSD-style complaint and usage on standard error and exit 1. Every other call is handed
        // on, arguments unchanged, to the real stat through exec.
        script.write("#!/bin/sh\n"
                     "for argument in \"$@\"; do\n"
                     "    case $argument in -c* | --format* | --printf*)\n"
                     "        echo 'stat: illegal option -- c' >&2\n"
                     "        echo 'usage: stat [-FLnq] [-f format | -l | -r | -s | -x] "
                     "[-t timestamp] [file ...]' >&2\n"
                     "        exit 1 ;;\n"
                     "    esac\n"
                     "done\n"
                     "exec '" +
                     real_stat.toLocal8Bit() + "' \"$@\"\n");
        // Owner-only read, write and execute bits; the execute bit is what lets PATH lookup run
        // it.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Prepended, so this stat is found before any other. Processes started afterwards inherit
        // the changed environment.
        qputenv("PATH", dir.path().toLocal8Bit() + ':' + saved_path);
    }
    ~BsdStatFirstOnPath() { qputenv("PATH", saved_path); }
    BsdStatFirstOnPath(BsdStatFirstOnPath const&) = delete;
    BsdStatFirstOnPath& operator=(BsdStatFirstOnPath const&) = delete;

    // The stand-in is in place and refuses -c.
    static bool refuses_c() {
        // A GNU-style size query on /; a nonzero exit shows the -c refusal is in effect. A timeout
        // or a start failure also gives false.
        QProcess stat;
        stat.start("stat", {"-c", "%s", "/"});
        return stat.waitForFinished(patience_ms) && stat.exitCode() != 0;
    }
};

std::unique_ptr<BsdStatFirstOnPath> bsd_stat_if(bool wanted) {
    // Null when not wanted, so a test can keep one local either way; the wrapper stays in effect
    // until that local goes out of scope at the end of the test.
    return wanted ? std::make_unique<BsdStatFirstOnPath>() : nullptr;
}

// Runs a command of the table as the program runs it, keeping standard output apart.
ScriptRun run_table_command(DFU::CmdID id, QStringList const& extra_args) {
    // Takes the program and arguments straight from the program's command table and appends
    // extra_args after them, unlike run_script, which always adds --fast-progress.
    DFU::Command const& command = DFU::commands[id];
    QProcess process;
    process.start(command.program, command.args + extra_args);
    return finish(process);
}

// For its lifetime, a sleep first on PATH that marks each wait in standard output before it
// waits: where the marks fall among the redraws shows whether the bars move as time goes by,
// without measuring any time.
class MarkedSleepFirstOnPath {
    // Holds the sleep script; removed with this object.
    QTemporaryDir dir;
    // Saved before the constructor changes PATH; the destructor restores it.
    QByteArray const saved_path = qgetenv("PATH");

public:
    // Printed without a newline, so it lands inside the carriage-return-separated bar output at
    // the exact point where the script waited.
    static constexpr char const* mark = "<waited>";

    MarkedSleepFirstOnPath() {
        QFile script(dir.filePath("sleep"));
        if (!script.open(QIODevice::WriteOnly))
            return;
        // The script prints the mark, then execs the real sleep with the same arguments. The real
        // sleep is looked up here, before PATH is changed on the following lines.
        script.write("#!/bin/sh\nprintf '%s' '" + QByteArray(mark) + "'\nexec '" +
                     QStandardPaths::findExecutable("sleep").toLocal8Bit() + "' \"$@\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Prepended, so the script's own calls to sleep find this one first.
        qputenv("PATH", dir.path().toLocal8Bit() + ':' + saved_path);
    }
    ~MarkedSleepFirstOnPath() { qputenv("PATH", saved_path); }
    MarkedSleepFirstOnPath(MarkedSleepFirstOnPath const&) = delete;
    MarkedSleepFirstOnPath& operator=(MarkedSleepFirstOnPath const&) = delete;
};

// One drawing of a dfu-util progress bar, as found after a carriage return.
struct Redraw {
    // Empty when the piece did not match bar_pattern with exactly 25 characters between the
    // brackets.
    QString label;
    // Number of '=' characters inside the brackets.
    int filled = 0;
    int percent = 0;
    // The byte count printed after the percentage, with its padding trimmed.
    qint64 bytes = 0;
    bool waited_before = false; // a wait came between the previous drawing and this one
    // For example "\nDownload done.\n" after a final bar, or "" after an intermediate one; any
    // wait mark in it is removed.
    QByteArray after;           // what follows it up to the next carriage return
};

// dfu_progress_bar's format: "<label>\t[<25 of '=' or ' '>] <%3d>% <%12d> bytes".
QRegularExpression const bar_pattern(
    QStringLiteral("^(Erase   |Download|Upload)\\t\\[(=*)( *)\\] ([ \\d]{2}\\d)% ([ \\d]{11}\\d) "
                   "bytes"));

// Splits output at its carriage returns. Sets before to what precedes the first one; a piece
// that is no bar is returned with an empty label.
std::vector<Redraw> redraws_in(QByteArray output, QByteArray* before) {
    std::vector<Redraw> redraws;
    // The first piece is the text before the first bar. Each later piece starts with one bar
    // drawing.
    QList<QByteArray> pieces = output.split('\r');
    *before = pieces.takeFirst();
    // A wait just before the first bar counts as a wait before the first redraw.
    bool waited = before->endsWith(MarkedSleepFirstOnPath::mark);
    for (QByteArray const& piece : pieces) {
        Redraw redraw;
        // Comes from the end of the previous piece. For "…  20%         4096 bytes<waited>" the
        // next redraw gets waited_before true.
        redraw.waited_before = waited;
        QRegularExpressionMatch const match = bar_pattern.match(QString::fromLatin1(piece));
        // The two bracket groups must add up to 25 characters, so a bar of a different width is
        // treated as no bar and keeps an empty label.
        if (match.hasMatch() && match.captured(2).size() + match.captured(3).size() == 25) {
            redraw.label = match.captured(1);
            redraw.filled = match.captured(2).size();
            redraw.percent = match.captured(4).trimmed().toInt();
            redraw.bytes = match.captured(5).trimmed().toLongLong();
            // Everything after the matched bar, which in a final drawing is the newline and the
            // stage's "done." line.
            redraw.after = piece.mid(match.capturedLength());
        }
        // Decided before the mark is stripped from after, so a wait at the end of this piece marks
        // the next redraw.
        waited = piece.endsWith(MarkedSleepFirstOnPath::mark);
        redraw.after.replace(MarkedSleepFirstOnPath::mark, "");
        redraws.push_back(redraw);
    }
    return redraws;
}

// The byte counts that dfu-util shows for a transfer: 0, one per 2048-byte block, the whole;
// a count that would not move the bar is not drawn.
std::vector<qint64> counts_shown(qint64 size) {
    // The opening 0 is always drawn.
    std::vector<qint64> counts{0};
    // Only whole blocks within size are stepped through; a partial final block is added after the
    // loop.
    for (qint64 at = 2048; at <= size; at += 2048) {
        qint64 const shown = std::min(at, size);
        // A block count is drawn only if it changes the number of '=' characters. With a size of
        // 100000, 25*2048/100000 is 0, so 2048 is skipped and 4096 (25*4096/100000 = 1) is the
        // first count drawn.
        if (25 * shown / size != 25 * counts.back() / size)
            counts.push_back(shown);
    }
    // Ensures the last entry is the full size. For 5000 bytes the result is 0, 2048, 4096, 5000;
    // for exactly 2048 it is 0, 2048, with no duplicate.
    if (counts.back() != size)
        counts.push_back(size);
    return counts;
}

// For its lifetime, an environment variable has the given value; a null one unsets it.
class EnvironmentVariable {
    // Kept as a pointer, so the string it points to must outlive the object; every caller here
    // passes a literal.
    char const* const name;
    // qgetenv gives a default-constructed, null array for a variable that is not set, so the
    // destructor unsets it again instead of setting it to empty.
    QByteArray const saved;

    void set(QByteArray const& value) {
        // A null value unsets the variable. An empty but non-null value, such as QByteArray(""),
        // sets it to the empty string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

public:
    EnvironmentVariable(char const* variable, QByteArray const& value)
        : name(variable), saved(qgetenv(variable)) {
        set(value);
    }
    ~EnvironmentVariable() { set(saved); }
    EnvironmentVariable(EnvironmentVariable const&) = delete;
    EnvironmentVariable& operator=(EnvironmentVariable const&) = delete;
};

// The permission bits of the entry at path itself (not of what a link there names); -1 when
// there is none.
int mode_of(QString const& path) {
    // lstat reports on a symbolic link itself, so a link is judged by its own bits and not by its
    // target's.
    struct stat status {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file-type bits: a directory with mode 0700 gives 0700, not 040700.
    return int(status.st_mode & 07777);
}

QStringList entries_of(QString const& directory) {
    // Hidden and system entries count as well, so any file the script might leave is seen. A
    // directory that does not exist also gives an empty list.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

// Used only when running as root, as the owner of a planted directory.
constexpr uid_t another_uid = 65534; // nobody

QString per_user_state_name() {
    // Built from the real user ID; uid 1000 gives "dfu-util-simulator-1000", the name expected
    // under the runtime or temporary directory.
    return QString("dfu-util-simulator-%1").arg(getuid());
}

struct ReadUnit {
    // The exit code and output of the read command.
    DFU::CommandResult result;
    // Filled in by read_device_info; its valid flag tells whether anything usable was read.
    DFU::DeviceInfo info;
};

ReadUnit read_the_unit() {
    ReadUnit unit;
    DFU::DeviceItem const item{the_serial};
    // A fresh DeviceItem is made for each read; the result and info are returned together so tests
    // can check both.
    unit.result = DFU::read_device_info(&item, &unit.info);
    return unit;
}

} // namespace

// Needed so CmdID can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(DFU::CmdID)

class SimulatorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;

    // A path inside scratch that init does not create; the name contains a space, so the script
    // gets a path with a space in it.
    QString state_dir() const { return scratch->filePath("simulator state"); }

private slots:
    void initTestCase() {
        // The bundles must be registered before extraction can find the image.
        Files::register_resource_bundles();
        // Puts the image at carried_image() once for the whole run; no test modifies it.
        QVERIFY(Files::extract_resources({Files::desired_FW_bin}, true));
        simulator::setup_for_simulated_dfu_util(simulator::fast_progress);
    }
    // A state directory that does not exist yet: the script creates it on first use.
    void init() {
        // Each test gets a fresh scratch directory. Assigning it deletes the previous one, state
        // directory included.
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        // Script processes started from here inherit this, so every story, cable state and flash
        // image of one test stays in that test's directory.
        qputenv("DFU_UTIL_SIMULATOR_STATE", state_dir().toLocal8Bit());
    }

    // The program's own check of the executable must accept what the script answers.
    void version_banner_passes_the_self_test() { QVERIFY(DFU::dfu_util::execution_test()); }

    void lists_the_unit_as_dfu_util_does() {
        DFU::CommandResult const listing = DFU::run_command(DFU::list, {});

        QCOMPARE(listing.exit_code, 0);
        // Only the "Found" lines are compared, so other lines of the listing may differ from the
        // fixture.
        QCOMPARE(listing.output.split('\n').filter(QRegularExpression("^Found")),
                 fixtures::boot_loader_listing(the_serial));
        DfuUtilParser const parser(listing.output);
        QCOMPARE(parser.status, DfuUtilParser::one_dfu_device);
        QCOMPARE(parser.serials, std::vector<QString>{the_serial});
    }

    // Private from the start: only its user may enter it.
    void state_directory_is_made_on_first_use() {
        // The directory does not exist yet when the test starts, since init only sets the
        // variable.
        QVERIFY(!QFile::exists(state_dir()));
        QVERIFY(choose("unplug"));
        QVERIFY(QFileInfo(state_dir()).isDir());
        // Exactly 0700: any group or others bit, or a missing owner bit, fails.
        QCOMPARE(mode_of(state_dir()), 0700);
    }

    // What the program reads from each story's unit before anything is written.
    void judges_each_story_data() {
        // An empty story selects nothing, so the script starts from its first-use state, which is
        // expected to match "default".
        QTest::addColumn<QString>("story"); // empty: a state the script has never seen
        // Expected scan error: 1 for no unit and for two units, 0 otherwise.
        QTest::addColumn<int>("scan_error");
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("device_type");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<bool>("FW_valid");
        QTest::addColumn<bool>("holds_carried_image");

        // Reading across, each row gives the scan error, units seen, readable, device type, blank
        // OTP, revision, FW_valid and whether the flash equals the carried image. For example,
        // blank_otp reads with device type 0, a blank OTP and no revision.
        QTest::newRow("first use: older revision")
            << "" << 0 << 1 << true << 43 << false << "B4" << true << false;
        QTest::newRow("default") << "default" << 0 << 1 << true << 43 << false << "B4" << true
                                 << false;
        QTest::newRow("older_revision")
            << "older_revision" << 0 << 1 << true << 43 << false << "B4" << true << false;
        QTest::newRow("up_to_date")
            << "up_to_date" << 0 << 1 << true << 43 << false << "B5" << true << true;
        // No unit: the scan errs with zero devices, and the test stops after the scan.
        QTest::newRow("no_unit") << "no_unit" << 1 << 0 << false << 0 << false << "" << false
                                 << false;
        // Two units still err with an error of 1, although both are listed.
        QTest::newRow("two_units")
            << "two_units" << 1 << 2 << false << 0 << false << "" << false << false;
        QTest::newRow("blank_otp")
            << "blank_otp" << 0 << 1 << true << 0 << true << "" << false << false;
        QTest::newRow("other_product")
            << "other_product" << 0 << 1 << true << 4 << false << "A3" << true << false;
        QTest::newRow("otp_unreadable")
            << "otp_unreadable" << 0 << 1 << false << 0 << false << "" << false << false;
        QTest::newRow("write_fails")
            << "write_fails" << 0 << 1 << true << 43 << false << "B4" << true << false;
        QTest::newRow("readback_differs")
            << "readback_differs" << 0 << 1 << true << 43 << false << "B4" << true << false;
        QTest::newRow("unknown_revision")
            << "unknown_revision" << 0 << 1 << true << 43 << false << "" << false << false;
    }
    void judges_each_story() {
        QFETCH(QString, story);
        QFETCH(int, scan_error);
        QFETCH(int, units);
        QFETCH(bool, readable);
        QFETCH(int, device_type);
        QFETCH(bool, blank);
        QFETCH(QString, revision);
        QFETCH(bool, FW_valid);
        QFETCH(bool, holds_carried_image);
        if (!story.isEmpty())
            QVERIFY(choose(story));

        DFU::ScanResult const scan = DFU::make_scan();
        QCOMPARE(scan.error, scan_error);
        QCOMPARE(int(scan.devices.size()), units);
        // Nothing is read from a unit when the scan errs; the device count above is still checked.
        if (scan_error != 0)
            return;
        QCOMPARE(scan.devices.front().serial, the_serial);

        ReadUnit const unit = read_the_unit();
        // An unreadable unit must fail the read with dfu-util's upload error and leave the info
        // invalid.
        if (!readable) {
            QVERIFY(unit.result.exit_code != 0);
            QVERIFY2(unit.result.output.contains("dfu-util: Error during upload"),
                     qPrintable(unit.result.output));
            QVERIFY(!unit.info.valid);
            return;
        }
        QCOMPARE(unit.result.exit_code, 0);
        QVERIFY(unit.info.valid);
        QCOMPARE(int(unit.info.device_type), device_type);
        QCOMPARE(unit.info.OTP_info.blank, blank);
        // A valid OTP marker and a blank OTP exclude each other in every readable row.
        QCOMPARE(unit.info.OTP_info.marker_valid, !blank);
        QCOMPARE(unit.info.FW_revision, revision);
        QCOMPARE(unit.info.FW_info.valid, FW_valid);
        // Reads the flash back into read_back_file and compares it with the carried image; only
        // up_to_date holds it already.
        QCOMPARE(DFU::upload_and_compare_FW_bin(the_unit, carried_image(), read_back_file()),
                 holds_carried_image);
    }

    // The whole upgrade: write the carried image, wait for the restarted unit, judge it again
    // and read the image back.
    void upgrades_data() {
        // Reading across, each row gives the story, whether the BSD-style stat is used, whether
        // the write succeeds, the revision read afterwards and whether the read-back matches.
        QTest::addColumn<QString>("story");
        QTest::addColumn<bool>("bsd_stat");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("revision_after");
        QTest::addColumn<bool>("verified");

        QTest::newRow("older_revision") << "older_revision" << false << true << "B5" << true;
        QTest::newRow("unknown_revision") << "unknown_revision" << false << true << "B5" << true;
        // The write fails, so the unit never restarts and still reports B4.
        QTest::newRow("write_fails") << "write_fails" << false << false << "B4" << false;
        // The write goes through and the revision reads B5, yet the read-back differs from what
        // was written.
        QTest::newRow("readback_differs") << "readback_differs" << false << true << "B5" << false;
        QTest::newRow("older_revision, BSD stat")
            << "older_revision" << true << true << "B5" << true;
        QTest::newRow("readback_differs, BSD stat")
            << "readback_differs" << true << true << "B5" << false;
    }
    void upgrades() {
        QFETCH(QString, story);
        QFETCH(bool, bsd_stat);
        QFETCH(bool, written);
        QFETCH(QString, revision_after);
        QFETCH(bool, verified);
        QVERIFY(choose(story));
        // Kept for the rest of the test, so the write, the scans and the reads all run with the
        // BSD-style stat.
        auto const stat = bsd_stat_if(bsd_stat);
        QCOMPARE(DFU::make_scan().error, 0);
        // Made before the write, so the write's messages are in it when checked below.
        MessageLog log;

        // download_FW_to_device returns 0 on success.
        QCOMPARE(DFU::download_FW_to_device(the_unit, carried_image()) == 0, written);

        int const missed = scans_without_the_unit();
        if (written) {
            // A successful write restarts the unit, and two or three scans miss it before it
            // returns.
            QVERIFY2(missed >= 2 && missed <= 3, qPrintable(QString::number(missed)));
        } else {
            QCOMPARE(missed, 0);
            // With no write, exactly one "Exit with" line reports the download error.
            QCOMPARE(log.starting_with("info: Exit with").filter("Error during download").size(),
                     1);
        }
        // The unit is read afresh after the restart.
        ReadUnit const unit = read_the_unit();
        QCOMPARE(unit.result.exit_code, 0);
        QCOMPARE(unit.info.FW_revision, revision_after);
        QCOMPARE(DFU::upload_and_compare_FW_bin(the_unit, carried_image(), read_back_file()),
                 verified);
    }

    // The device worker's loop against the default story: the restart after the write shows as
    // passes without a unit, then the unit is read afresh and verified.
    void worker_runs_the_whole_upgrade() {
        // Records the worker's signals by name, with the unit data of each DevConn.
        WorkerSignalLog log;
        // The .dfu file and the carried .bin are both passed; the last argument is nullptr.
        SM_A worker(Files::external_dir.filePath(Files::desired_FW_fileName_dfu), carried_image(),
                    read_back_file(), nullptr);
        // Short delays keep the many scan passes of the restart well within patience_ms.
        worker.rescan_delay_ms = 20;
        worker.poll_interval_ms = 20;
        // Connected before start, so the first DevConn is not lost.
        log.watch(worker);
        worker.start();
        // The first DevConn means the worker has found and read the unit, which holds B4 under the
        // default story.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        QCOMPARE(log.last_unit().FW_revision, QString("B4"));

        // A second DevConn only comes after the restart, when the unit is read again, now with B5.
        worker.set_command(SM_A::Download, the_serial);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 2, patience_ms);
        QCOMPARE(log.last_unit().FW_revision, QString("B5"));
        // Verification is asked for only after the second DevConn, so it reads the restarted unit.
        worker.set_command(SM_A::UploadAndVerify, the_serial);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("FwUploadedMatches"), 1, patience_ms);
        // do_stop asks the loop to end, and wait joins the thread before the log is inspected.
        worker.do_stop();
        QVERIFY(worker.wait(patience_ms));

        QStringList const names = log.names();
        int const written = names.indexOf("FwDownloaded");
        // The signals from FwDownloaded up to, but not including, the first readingInfo after it.
        // For example, FwDownloaded, scanning, scanning, scanning, readingInfo gives three scans.
        QStringList const restart =
            names.mid(written, names.indexOf("readingInfo", written) - written);
        // Two or three scans miss the restarting unit, the next one finds it.
        QVERIFY2(restart.count("scanning") >= 3 && restart.count("scanning") <= 4,
                 qPrintable(restart.join(',')));
        // No verification anywhere in the run reported a mismatch.
        QCOMPARE(log.count("FwUploadedDiffers"), 0);
    }

    // Flash beyond the image reads as erased flash does, also where stat is BSD's.
    void reads_back_any_length_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("bsd_stat");
        // The length of the whole carried image.
        int const whole = int(QFileInfo(carried_image()).size());
        // Each length is checked twice, once with the system stat and once with the BSD-style one.
        for (bool const bsd_stat : {false, true}) {
            char const* const stat = bsd_stat ? ", BSD stat" : "";
            QTest::addRow("part of the image%s", stat) << 100 << bsd_stat;
            QTest::addRow("information block%s", stat) << 2048 << bsd_stat;
            QTest::addRow("whole image%s", stat) << whole << bsd_stat;
            QTest::addRow("beyond the image%s", stat) << 8192 << bsd_stat;
        }
    }
    void reads_back_any_length() {
        QFETCH(int, length);
        QFETCH(bool, bsd_stat);
        // up_to_date, so the flash holds the carried image.
        QVERIFY(choose("up_to_date"));
        auto const stat = bsd_stat_if(bsd_stat);
        // With the BSD-style stat, first checks that the wrapper really refuses -c; without it,
        // the check short-circuits.
        QVERIFY(!bsd_stat || BsdStatFirstOnPath::refuses_c());
        QByteArray const image = contents_of(carried_image());
        // The first length bytes of the image, padded with 0xFF up to length. 100 needs no
        // padding; 8192 adds 8192 minus the image size bytes of 0xFF.
        QByteArray expected = image.left(length);
        expected.append(QByteArray(length - expected.size(), '\xFF'));

        // Asks for exactly length bytes, whatever the image size is.
        QCOMPARE(DFU::upload_FW_from_device(the_unit, read_back_file(), length), 0);

        QCOMPARE(contents_of(read_back_file()), expected);
    }

    // Like dfu-util 0.11, on standard output: each stage a bar from 0 % redrawn after a carriage
    // return as blocks go by, ending at 100 % with the byte count and its "done." line; what the
    // unit holds or gives back is what it was given.
    void prints_progress_bars_as_dfu_util_data() {
        // Reading across, each row gives the story, the table command, its extra arguments, the
        // bar labels in order, the text before the first bar, the text after the last "done."
        // line, whether waits come between redraws, where the result is found and what it must
        // hold.
        QTest::addColumn<QString>("story");
        QTest::addColumn<DFU::CmdID>("id");
        QTest::addColumn<QStringList>("args"); // "%1": the file read into
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QByteArray>("before"); // the line just before the first bar
        QTest::addColumn<QByteArray>("after");  // all that follows the last "done." line
        QTest::addColumn<bool>("waits");        // between redraws; none: a quick read
        QTest::addColumn<QString>("result");    // "%1" or the unit's flash, which must hold content
        QTest::addColumn<QByteArray>("content");
        // The expected content of each row is derived from the carried image, so its size also
        // fixes the counts the bars must show.
        QByteArray const image = contents_of(carried_image());
        QByteArray const size = QByteArray::number(image.size());
        QByteArray const flash_opened = "DfuSe interface name: \"Internal Flash  \"\n";
        // The OTP area must read back as these 16 bytes followed by 496 bytes of 0xFF, 512 in all.
        QByteArray otp("\x11\x47\x23\x01\x2B\xFF\xFF\xFF\x01\x00\x18\x0B\x1B\x00\x00\x00", 16);
        otp.append(QByteArray(496, '\xFF'));

        // A write shows two bars, Erase and then Download, each running the full series of counts.
        // The last "done." line is followed by the leave and manifest lines, and the flash then
        // holds the image.
        QTest::newRow("write") << "older_revision" << DFU::download_FW
                               << QStringList{carried_image()}
                               << QStringList{"Erase   ", "Download"}
                               << "Downloading to address = 0x08000000, size = " + size + "\n"
                               << QByteArray(
                                      "File downloaded successfully\nSubmitting leave request...\n"
                                      "Transitioning to dfuMANIFEST state\n")
                               << true << "flash" << image;
        // The read-back asks for exactly the image size from the flash start.
        QTest::newRow("read-back")
            << "up_to_date" << DFU::upload_FW
            << QStringList{"-s", "0x08000000:" + QString(size), "-U", "%1"} << QStringList{"Upload"}
            << flash_opened << QByteArray() << true << "%1" << image;
        // The information block reads the first 2048 bytes without waits between redraws.
        QTest::newRow("information block")
            << "up_to_date" << DFU::upload_FW_info << QStringList{"%1"} << QStringList{"Upload"}
            << flash_opened << QByteArray() << false << "%1" << image.left(2048);
        // The OTP read opens the OTP interface, then draws one Upload bar with no waits.
        QTest::newRow("OTP area") << "up_to_date" << DFU::upload_OTP << QStringList{"%1"}
                                  << QStringList{"Upload"}
                                  << QByteArray("DfuSe interface name: \"OTP Memory \"\n")
                                  << QByteArray() << false << "%1" << otp;
    }
    void prints_progress_bars_as_dfu_util() {
        QFETCH(QString, story);
        QFETCH(DFU::CmdID, id);
        QFETCH(QStringList, args);
        QFETCH(QStringList, stages);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, waits);
        QFETCH(QString, result);
        QFETCH(QByteArray, content);
        QVERIFY(choose(story));
        QString const file = scratch->filePath("transferred.bin");
        // Each "%1" argument becomes the scratch file that is read into.
        for (QString& arg : args)
            if (arg == "%1")
                arg = file;
        // "%1" means that same file; anything else means the flash image in the state directory.
        result = result == "%1" ? file : state_dir() + "/flash.bin";
        ScriptRun run;
        {
            // The marked sleep is on PATH only for this run; the brace ends it before the checks.
            MarkedSleepFirstOnPath const sleep;
            run = run_table_command(id, args);
        }

        QCOMPARE(run.exit_code, 0);
        QByteArray text_before;
        // Splits standard output into the text before the first bar and one Redraw per carriage
        // return.
        std::vector<Redraw> const redraws = redraws_in(run.output, &text_before);
        QVERIFY2(text_before.endsWith(before), text_before.constData());
        std::vector<qint64> const counts = counts_shown(content.size());
        // Every stage draws the same series of counts. A 5000-byte write, for example, gives 4
        // counts × 2 stages = 8 redraws.
        QCOMPARE(redraws.size(), counts.size() * size_t(stages.size()));
        for (int stage = 0; stage < stages.size(); ++stage) {
            for (size_t step = 0; step < counts.size(); ++step) {
                // The stages' redraws follow one another: all of Erase first, then all of
                // Download.
                Redraw const& redraw = redraws[stage * counts.size() + step];
                QString const where = QString("%1 at step %2: ").arg(stages[stage]).arg(step);
                QVERIFY2(redraw.label == stages[stage], qPrintable(where + "not that bar"));
                QCOMPARE(redraw.bytes, counts[step]);
                // Integer division, as the bar computes it: 4096 of 5000 bytes gives 81 % and 20
                // '=' characters.
                QCOMPARE(redraw.percent, int(100 * redraw.bytes / content.size()));
                QCOMPARE(redraw.filled, int(25 * redraw.bytes / content.size()));
                bool const last = step + 1 == counts.size();
                // No wait comes before the first redraw of any stage, including Download right
                // after Erase. Every later redraw has a wait before it only in rows that wait.
                QVERIFY2(redraw.waited_before == (waits && step > 0),
                         qPrintable(where + (redraw.waited_before ? "a wait" : "no wait") +
                                    " before it"));
                QByteArray expected_after;
                // Only a stage's last redraw carries text after it: its "done." line, plus, on the
                // last stage, the row's trailing lines.
                if (last)
                    expected_after = "\n" + stages[stage].toLatin1() + " done.\n" +
                                     (stage + 1 == stages.size() ? after : QByteArray());
                QCOMPARE(redraw.after, expected_after);
            }
        }
        // The bytes that landed in the unit or in the file must be exactly the expected content.
        QCOMPARE(contents_of(result), content);
    }

    void reports_the_size_it_writes_data() {
        QTest::addColumn<bool>("bsd_stat");
        QTest::newRow("system stat") << false;
        QTest::newRow("BSD stat") << true;
    }
    void reports_the_size_it_writes() {
        QFETCH(bool, bsd_stat);
        // Kept until the test ends, so the write itself runs with whichever stat the row names.
        auto const stat = bsd_stat_if(bsd_stat);

        DFU::CommandResult const result = DFU::run_command(DFU::download_FW, {carried_image()});

        QCOMPARE(result.exit_code, 0);
        QString const size = QString::number(QFileInfo(carried_image()).size());
        // The size printed must equal the image's real size, with or without a stat that accepts
        // -c.
        QVERIFY2(
            result.output.contains("Downloading to address = 0x08000000, size = " + size + "\n"),
            qPrintable(result.output));
    }

    void reads_erased_flash_as_0xFF() {
        // In this story, the flash start reads as erased.
        QVERIFY(choose("unknown_revision"));
        QCOMPARE(DFU::upload_FW_from_device(the_unit, read_back_file(), 2048), 0);
        QCOMPARE(contents_of(read_back_file()), QByteArray(2048, '\xFF'));
    }

    // No story is chosen, so this reads the first-use unit.
    void reads_a_whole_otp_area() {
        QString const path = scratch->filePath("otp.bin");
        QCOMPARE(DFU::run_command(DFU::upload_OTP, {path}).exit_code, 0);
        QByteArray const otp = contents_of(path);
        QCOMPARE(otp.size(), 512);
        // Only the first five bytes are checked here; bytes 5 to 15 are not.
        QCOMPARE(otp.left(5), QByteArray("\x11\x47\x23\x01\x2B"));
        // Everything from byte 16 onward reads as 0xFF.
        QCOMPARE(otp.mid(16), QByteArray(496, '\xFF'));
    }

    void never_uploads_into_an_existing_file_data() {
        QTest::addColumn<DFU::CmdID>("id");
        QTest::addColumn<QStringList>("args_before_file");
        QTest::newRow("OTP") << DFU::upload_OTP << QStringList{};
        QTest::newRow("information block") << DFU::upload_FW_info << QStringList{};
        // The read-back needs the address, length and -U before the file; the other two commands
        // take the file alone.
        QTest::newRow("read-back") << DFU::upload_FW << QStringList{"-s", "0x08000000:100", "-U"};
    }
    void never_uploads_into_an_existing_file() {
        QFETCH(DFU::CmdID, id);
        QFETCH(QStringList, args_before_file);
        // The file exists and holds "kept" before the command runs.
        QString const path = scratch->filePath("existing.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();

        // The path is always the last argument.
        DFU::CommandResult const result =
            DFU::run_command(id, args_before_file + QStringList{path});

        QVERIFY(result.exit_code != 0);
        // The refusal must name the path.
        QVERIFY2(result.output.contains("Cannot open file " + path + " for writing"),
                 qPrintable(result.output));
        // The existing file must be left unchanged.
        QCOMPARE(contents_of(path), QByteArray("kept"));
    }

    void unplugged_cable_hides_the_unit() {
        QVERIFY(choose("unplug"));
        DFU::ScanResult const scan = DFU::make_scan();
        // With the cable unplugged, the scan errs and lists nothing.
        QCOMPARE(scan.error, 1);
        QVERIFY(scan.devices.empty());
        // The read names the unit, which is not attached: refused as dfu-util refuses it.
        ReadUnit const unit = read_the_unit();
        // The read must fail with this exit code, as dfu-util's does when no such unit is
        // attached.
        QCOMPARE(unit.result.exit_code, 74);
        QVERIFY(!unit.info.valid);

        // Plugging back in restores the unit as it was, still at B4.
        QVERIFY(choose("plug"));
        QCOMPARE(DFU::make_scan().error, 0);
        QCOMPARE(read_the_unit().info.FW_revision, QString("B4"));
    }

    // Plugging in again ends a restart; the unit keeps what it was given.
    void replugged_unit_keeps_the_written_image() {
        // The write succeeds and starts a restart.
        QCOMPARE(DFU::download_FW_to_device(the_unit, carried_image()), 0);
        QVERIFY(choose("unplug"));
        // Replugging ends the restart, so the very next scan finds the unit without any missed
        // scans.
        QVERIFY(choose("plug"));
        QCOMPARE(DFU::make_scan().error, 0);
        QCOMPARE(read_the_unit().info.FW_revision, QString("B5"));
    }

    void selecting_a_story_starts_it_afresh() {
        // The unit now holds B5 and is restarting.
        QCOMPARE(DFU::download_FW_to_device(the_unit, carried_image()), 0);
        QVERIFY(choose("unplug"));
        // A story selection discards the written image, the restart and the unplugged cable; the
        // unit reads B4 again.
        QVERIFY(choose("older_revision"));
        QCOMPARE(DFU::make_scan().error, 0);
        QCOMPARE(read_the_unit().info.FW_revision, QString("B4"));
    }

    void each_user_of_a_state_directory_has_its_own_unit() {
        // Unplugs the cable only in this test's state directory.
        QVERIFY(choose("unplug"));
        QTemporaryDir other;
        // A different directory holds separate state, so the unit there is attached. After the
        // test the variable still names that directory, and init sets it again before the next
        // test.
        qputenv("DFU_UTIL_SIMULATOR_STATE", other.path().toLocal8Bit());
        QCOMPARE(DFU::make_scan().error, 0);
    }

    // Without DFU_UTIL_SIMULATOR_STATE, the state goes to a per-user directory in the user's
    // runtime directory, or in the temporary directory where there is none; made private.
    void default_state_directory_is_private_and_per_user_data() {
        // "set" creates the runtime directory, "missing" names it without creating it, "" sets the
        // variable empty, and "unset" removes it.
        QTest::addColumn<QString>("runtime_dir"); // XDG_RUNTIME_DIR: "unset", "", "missing", "set"
        QTest::addColumn<bool>("in_runtime_dir");
        QTest::newRow("runtime directory") << "set" << true;
        QTest::newRow("no runtime directory") << "unset" << false;
        QTest::newRow("empty runtime directory") << "" << false;
        QTest::newRow("runtime directory missing") << "missing" << false;
    }
    void default_state_directory_is_private_and_per_user() {
        QFETCH(QString, runtime_dir);
        QFETCH(bool, in_runtime_dir);
        QString const runtime = scratch->filePath("runtime");
        QString const temporary = scratch->filePath("tmp");
        QVERIFY(QDir().mkpath(temporary));
        if (runtime_dir == "set")
            QVERIFY(QDir().mkpath(runtime));
        // The runtime path is kept for both "set" and "missing"; for "missing" it names nothing.
        QByteArray xdg = runtime.toLocal8Bit();
        if (runtime_dir == "unset")
            xdg = QByteArray();
        else if (runtime_dir.isEmpty())
            xdg = QByteArray("");
        // Not restored afterwards; init sets it again before the next test.
        qunsetenv("DFU_UTIL_SIMULATOR_STATE");
        bool unplugged = false;
        {
            // Both variables apply only while the selection runs and are restored when the block
            // ends.
            EnvironmentVariable const xdg_runtime_dir("XDG_RUNTIME_DIR", xdg);
            EnvironmentVariable const tmpdir("TMPDIR", temporary.toLocal8Bit());
            unplugged = choose("unplug");
        }

        QVERIFY(unplugged);
        QString const expected =
            (in_runtime_dir ? runtime : temporary) + "/" + per_user_state_name();
        // The cable state written by the unplug selection must be found only at the expected
        // place.
        QCOMPARE(contents_of(expected + "/cable"), QByteArray("unplugged\n"));
        QCOMPARE(mode_of(expected), 0700);
        // The directory that was not chosen must stay empty.
        QCOMPARE(entries_of(in_runtime_dir ? temporary : runtime), QStringList());
    }

    // A state directory that another user could have put in its place, or could enter, is
    // refused before anything in it is read or written: a link (even one to a directory of the
    // user's), a directory open to group or others, another user's directory, a file.
    void refuses_a_state_directory_that_is_not_private_data() {
        // "link" points at a directory that is made; "dangling link" points at one that never is.
        QTest::addColumn<QString>("planted"); // "link", "dangling link", "directory" or "file"
        QTest::addColumn<int>("mode");        // of the directory planted or linked to
        QTest::addColumn<bool>("another_user");
        // "given", "given with a slash", "given below it" or "by default"
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("message"); // %1: the path planted
        // %1 is filled in with the planted path when the test runs.
        QString const link = "refusing state directory %1: it is a symbolic link";
        // Used through arg("%1", mode): the two-argument arg fills %1 and %2 in one pass, so "%1"
        // stays as a placeholder for the path while %2 becomes the mode string.
        QString const open =
            "refusing state directory %1: it is open to group or others (%2; chmod 700 closes it)";

        QTest::newRow("link to the user's directory") << "link" << 0700 << false << "given" << link;
        QTest::newRow("link to the user's directory, with a slash")
            << "link" << 0700 << false << "given with a slash" << link;
        QTest::newRow("link to the user's directory, default name")
            << "link" << 0700 << false << "by default" << link;
        QTest::newRow("link to nothing, default name")
            << "dangling link" << 0700 << false << "by default" << link;
        QTest::newRow("mode 0755")
            << "directory" << 0755 << false << "given" << open.arg("%1", "drwxr-xr-x");
        QTest::newRow("mode 0770")
            << "directory" << 0770 << false << "given" << open.arg("%1", "drwxrwx---");
        QTest::newRow("mode 0720")
            << "directory" << 0720 << false << "given" << open.arg("%1", "drwx-w----");
        QTest::newRow("mode 0701")
            << "directory" << 0701 << false << "given" << open.arg("%1", "drwx-----x");
        QTest::newRow("mode 0755, default name")
            << "directory" << 0755 << false << "by default" << open.arg("%1", "drwxr-xr-x");
        // Keeps %1 for the path and fills %2 with 65534 and %3 with the current real uid.
        QTest::newRow("another user's")
            << "directory" << 0700 << true << "by default"
            << QString("refusing state directory %1: it belongs to another user (uid %2, not %3)")
                   .arg("%1", QString::number(another_uid), QString::number(getuid()));
        QTest::newRow("file") << "file" << 0600 << false << "given"
                              << "refusing state directory %1: it is not a directory";
        // A path under a regular file cannot be created, so this refusal comes from creation, not
        // from checking the directory.
        QTest::newRow("below a file") << "file" << 0600 << false << "given below it"
                                      << "cannot create state directory %1/state";
    }
    void refuses_a_state_directory_that_is_not_private() {
        QFETCH(QString, planted);
        QFETCH(int, mode);
        QFETCH(bool, another_user);
        QFETCH(QString, named);
        QFETCH(QString, message);
        // chown to another uid needs root, so this row runs only as root.
        if (another_user && geteuid() != 0)
            QSKIP("only root can give a directory to another user");
        QString const temporary = scratch->filePath("tmp");
        QString const linked = scratch->filePath("the user's directory");
        QVERIFY(QDir().mkpath(temporary));
        // "by default" plants at the default name in the temporary directory, which is used
        // because XDG_RUNTIME_DIR is unset below; all other rows plant at scratch/state.
        QString const path = named == "by default" ? temporary + "/" + per_user_state_name()
                                                   : scratch->filePath("state");
        QByteArray const native = QFile::encodeName(path);
        if (planted == "link" || planted == "directory") {
            QString const directory = planted == "link" ? linked : path;
            QVERIFY(QDir().mkdir(directory));
            // Set explicitly, since mkdir's mode is reduced by the umask.
            QCOMPARE(chmod(QFile::encodeName(directory).constData(), mode_t(mode)), 0);
            if (another_user)
                QCOMPARE(chown(QFile::encodeName(directory).constData(), another_uid, gid_t(-1)),
                         0);
        }
        if (planted == "link" || planted == "dangling link")
            QVERIFY(QFile::link(linked, path));
        if (planted == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
        // Taken with lstat, so for a link this is the link's own mode.
        int const mode_before = mode_of(path);
        QByteArray given = native;
        if (named == "given with a slash")
            given += '/';
        if (named == "given below it")
            given += "/state";
        // A null value unsets the variable, so the script falls back to its default location.
        if (named == "by default")
            given = QByteArray();
        EnvironmentVariable const state("DFU_UTIL_SIMULATOR_STATE", given);
        // Unset, so the default location is in TMPDIR.
        EnvironmentVariable const xdg_runtime_dir("XDG_RUNTIME_DIR", QByteArray());
        EnvironmentVariable const tmpdir("TMPDIR", QFile::encodeName(temporary));

        // One command that writes the state, one that only reads it.
        for (QStringList const& command :
             {QStringList{"setup_prepared_config", "unplug"}, QStringList{"list", "-l"}}) {
            ScriptRun const run = run_script(command.front(), command.mid(1));

            // Each must exit with 73, print exactly one line on standard error and nothing on
            // standard output.
            QCOMPARE(run.exit_code, 73);
            QCOMPARE(run.error, "dfu-util simulator: " + message.arg(path).toLocal8Bit() + "\n");
            QCOMPARE(run.output, QByteArray());
        }
        // Nothing was made, written or changed there, nor where a link there points.
        QCOMPARE(mode_of(path), mode_before);
        if (planted == "directory")
            QCOMPARE(entries_of(path), QStringList());
        if (planted == "link") {
            // The target directory keeps the mode set above and gains no entries.
            QCOMPARE(mode_of(linked), mode);
            QCOMPARE(entries_of(linked), QStringList());
        }
        if (planted == "dangling link")
            QVERIFY(!QFileInfo::exists(linked));
        if (planted == "file")
            QCOMPARE(contents_of(path), QByteArray("kept"));
    }

    // Like dfu-util, -S SERIAL (on any command) lists and opens only the unit of that serial,
    // and refuses one that no attached unit has, on standard error.
    void selects_the_unit_by_serial_data() {
        // Reading across, each row gives the story, the command, the -S serial, the exit code, the
        // serials listed and the expected standard error.
        QTest::addColumn<QString>("story");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QByteArray>("error");
        QByteArray const refused = "dfu-util: No DFU capable USB device available\n";
        QStringList const none;
        QStringList const attached{the_serial};
        QStringList const second{second_serial};

        QTest::newRow("listing, attached") << "older_revision"
                                           << "list" << the_serial << 0 << attached << QByteArray();
        // A listing for an absent serial succeeds but lists nothing and prints nothing on standard
        // error.
        QTest::newRow("listing, not attached")
            << "older_revision"
            << "list" << second_serial << 0 << none << QByteArray();
        QTest::newRow("opening, attached")
            << "older_revision"
            << "upload_OTP" << the_serial << 0 << none << QByteArray();
        // Opening an absent serial fails with 74 and dfu-util's refusal on standard error.
        QTest::newRow("opening, not attached")
            << "older_revision"
            << "upload_OTP" << second_serial << 74 << none << refused;
        QTest::newRow("opening, no unit") << "no_unit"
                                          << "upload_OTP" << the_serial << 74 << none << refused;
        QTest::newRow("two units, listing one")
            << "two_units"
            << "list" << second_serial << 0 << second << QByteArray();
        QTest::newRow("two units, opening one")
            << "two_units"
            << "upload_OTP" << second_serial << 0 << none << QByteArray();
        // The version command and story selection ignore -S even with two units attached.
        QTest::newRow("version") << "two_units"
                                 << "version" << the_serial << 0 << none << QByteArray();
        QTest::newRow("selecting a story")
            << "two_units"
            << "setup_prepared_config" << the_serial << 0 << none << QByteArray();
    }
    void selects_the_unit_by_serial() {
        QFETCH(QString, story);
        QFETCH(QString, command);
        QFETCH(QString, serial);
        QFETCH(int, exit_code);
        QFETCH(QStringList, listed);
        QFETCH(QByteArray, error);
        QVERIFY(choose(story));
        QString const otp = scratch->filePath("otp.bin");
        QStringList args{"-d", "0483", "-S", serial};
        // Each command gets the arguments the program would pass it, after the vendor and serial
        // options.
        if (command == "list")
            args << "-l";
        else if (command == "upload_OTP")
            args << "-a"
                 << "2"
                 << "-s"
                 << "0x1FFF7800:512"
                 << "-U" << otp;
        else if (command == "setup_prepared_config")
            args << story;

        ScriptRun const run = run_script(command, args);

        QCOMPARE(run.exit_code, exit_code);
        QCOMPARE(run.error, error);
        // The refusal must not appear on standard output.
        QVERIFY2(!run.output.contains("No DFU capable"), run.output.constData());
        DfuUtilParser const parser(QString::fromLocal8Bit(run.output));
        // The parser reads only standard output, so only a listing yields serials.
        QCOMPARE(QStringList(parser.serials.begin(), parser.serials.end()), listed);
        bool const opened = command == "upload_OTP" && exit_code == 0;
        // The OTP file holds 512 bytes only when it was opened; otherwise it was never made and
        // reads as empty.
        QCOMPARE(contents_of(otp).size(), opened ? 512 : 0);
    }

    // Listings that run at once each take one of the listings that a restarting unit misses:
    // none is lost, none counted twice.
    void concurrent_listings_count_a_restart_down_once_each() {
        // Twelve listings must miss the unit, and four must find it.
        int const missed = 12;
        int const listings = 16;
        QVERIFY(choose("older_revision"));
        QFile restart(state_dir() + "/restart");
        QVERIFY(restart.open(QIODevice::WriteOnly));
        // Sets the restart countdown directly in the state directory; each listing that misses the
        // unit takes one from it.
        restart.write(QByteArray::number(missed) + '\n');
        restart.close();

        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < listings; ++i)
            processes.emplace_back(start_script("list", {"-d", "0483", "-l"}));
        int shown = 0;
        for (auto const& process : processes) {
            ScriptRun const run = finish(*process);
            QCOMPARE(run.exit_code, 0);
            shown += run.output.contains("Found DFU") ? 1 : 0;
        }

        // Exactly 16 − 12 = 4 listings show the unit; more would mean a decrement was lost, fewer
        // that one was counted twice.
        QCOMPARE(shown, listings - missed);
        // The countdown file is removed once it reaches zero.
        QVERIFY(!QFile::exists(state_dir() + "/restart"));
    }

    // A story or cable state that cannot be stored is not reported as set.
    void prepared_configuration_fails_where_its_state_cannot_be_written_data() {
        QTest::addColumn<QString>("name");
        // The named state file is replaced by a non-empty directory; empty means the whole state
        // directory is made read-only.
        QTest::addColumn<QString>("blocked"); // a state file that is a directory; empty: none
        QTest::newRow("story, story file blocked") << "two_units"
                                                   << "story";
        QTest::newRow("story, cable file blocked") << "two_units"
                                                   << "cable";
        QTest::newRow("story, image file blocked") << "two_units"
                                                   << "flash.bin";
        QTest::newRow("unplug") << "unplug"
                                << "cable";
        QTest::newRow("plug") << "plug"
                              << "cable";
        QTest::newRow("story, read-only directory") << "two_units"
                                                    << "";
    }
    void prepared_configuration_fails_where_its_state_cannot_be_written() {
        QFETCH(QString, name);
        QFETCH(QString, blocked);
        // The state directory and its files must exist before they are blocked.
        QVERIFY(choose("default"));
        // Saved so the directory can be made writable again before the checks, so a failing check
        // does not leave it read-only.
        QFile::Permissions const writable = QFileInfo(state_dir()).permissions();
        if (blocked.isEmpty()) {
            // Root can write regardless of permission bits, so that row cannot fail there.
            if (geteuid() == 0)
                QSKIP("permissions do not stop root from writing");
            QVERIFY(QFile::setPermissions(state_dir(), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // The existing file is removed first, then a directory with an entry inside is put in
            // its place.
            QFile::remove(state_dir() + "/" + blocked);
            QVERIFY(QDir(state_dir()).mkpath(blocked + "/inside"));
        }

        DFU::CommandResult const result = DFU::run_command(DFU::setup_prepared_config, {name});

        // Restored before any check can end the test.
        QFile::setPermissions(state_dir(), writable);
        QCOMPARE(result.exit_code, 73);
        // The failure must name the configuration that was asked for.
        QVERIFY2(result.output.contains("cannot set \"" + name + "\""), qPrintable(result.output));
        // No success message for a story or for the cable may appear.
        QVERIFY2(!result.output.contains("selected") && !result.output.contains("Cable "),
                 qPrintable(result.output));
    }

    void prepared_configuration_result_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("failure_lines");
        // A known name returns 0 and logs no failure line.
        QTest::newRow("known") << "two_units" << 0 << QStringList{};
        // An unknown name returns 3 and logs this one line.
        QTest::newRow("unknown")
            << "no_such_story" << 3
            << QStringList{
                   "info: Failed to setup simulation config  \"no_such_story\" with code 3"};
    }
    void prepared_configuration_result() {
        QFETCH(QString, name);
        QFETCH(int, result);
        QFETCH(QStringList, failure_lines);
        MessageLog log;

        QCOMPARE(simulator::sim_setup_prepared_config(name), result);

        QCOMPARE(log.starting_with("info: Failed to setup"), failure_lines);
        // Exactly one "Start " line is logged, whether the selection succeeds or fails.
        QCOMPARE(log.starting_with("info: Start ").size(), 1);
    }

    // The rejection of an unknown name shows the usage, which names every accepted one.
    void every_configuration_is_accepted_and_shown_data() {
        // One row per name in configuration_names.
        QTest::addColumn<QString>("name");
        for (QString const& name : configuration_names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void every_configuration_is_accepted_and_shown() {
        QFETCH(QString, name);
        // The same unknown name is rejected for every row; its output lists the accepted names.
        DFU::CommandResult const rejection =
            DFU::run_command(DFU::setup_prepared_config, {"no_such_story"});
        QVERIFY(rejection.output.startsWith("Unknown prepared configuration \"no_such_story\"."));

        // Each name must also be accepted when actually selected.
        QVERIFY(choose(name));

        // The name must appear at the start of a line indented by at least two spaces, as a whole
        // word: "^  +plug\b" matches "  plug" but not "  unplug".
        QVERIFY2(rejection.output.contains(QRegularExpression("^  +" + name + "\\b",
                                                              QRegularExpression::MultilineOption)),
                 qPrintable(rejection.output));
    }
};

// Builds main with a QCoreApplication, with no GUI, and runs every private slot as a test.
QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
