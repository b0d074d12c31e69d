// The emulated unit's faults and controls that the fault matrix uses (a slow unit, a short
// read-back block, a cable pulled at a chosen moment, the hold that stops the bus between two
// runs), checked against Debian's dfu-util with the program's own command lines; and a unit that
// this user may not open, also through the program's scan with the carried dfu-util.

#include "dfu/command.h"
#include "dfu/scan.h"
#include "emulated_unit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Drives a system dfu-util, or the carried one where a test names it, against an EmulatedUnit
// whose environment each child process is given, and checks what the unit's faults and controls do
// to those runs. start launches a child, finish waits up to patience_ms and gathers its exit code
// and both output streams, and run times the pair. run_at_once starts every child before waiting
// on any, so the runs overlap. Each test sets faults or controls on a fresh unit and runs the
// command lines stored in DFU::commands with extra arguments. It then compares exit codes, files
// written, the unit's flash, its event log and how many units a listing finds.
constexpr int ex_ioerr = 74;
// Length of each read-back and image; in the 2048-byte blocks the tests count in, it is three full
// blocks and a short fourth (3 * 2048 + 1236).
constexpr int image_size = 7380;
// Bound on every wait for a child process or a polled condition; a run still going by then is
// reported with exit code -1.
constexpr int patience_ms = 30000;
// Delay per transfer given to each unit in the concurrent-write test, so that a write lasts long
// enough for any overlap to show in the timings.
constexpr int slow_request_ms = 20;

// Outcome of one child process; exit_code stays -1 when the child did not end normally within
// patience_ms, and elapsed_ms is only set by run.
struct Run {
    int exit_code = -1;
    QString output;
    QString errors;
    qint64 elapsed_ms = 0;

    // Counts the listing lines that begin with "Found DFU: "; in these tests each attached unit
    // yields 4 of them, so one unit gives 4 and two give 8.
    int found_lines() const {
        return output.split('\n').filter(QRegularExpression("^Found DFU: ")).size();
    }
};

// Returns the child already started but not waited on, owned by the pointer; each child gets the
// unit's environment, through which the faults set on the unit reach the run.
std::unique_ptr<QProcess> start(QStringList const& args, EmulatedUnit const& unit,
                                QString const& program = QStringLiteral(SYSTEM_DFU_UTIL)) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(unit.environment());
    process->start(program, args);
    return process;
}

Run finish(QProcess& process) {
    // A timeout or an abnormal end both give exit code -1, so a hung or crashed run fails the
    // exit-code comparisons.
    bool const finished = process.waitForFinished(patience_ms);
    Run result;
    result.exit_code =
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the wait, so they hold what the child printed up to its
    // end.
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

Run run(QStringList const& args, EmulatedUnit const& unit,
        QString const& program = QStringLiteral(SYSTEM_DFU_UTIL)) {
    // The timing covers both the start and the wait, so the slow-unit test can compare it with a
    // baseline run timed the same way.
    QElapsedTimer timer;
    timer.start();
    Run result = finish(*start(args, unit, program));
    result.elapsed_ms = timer.elapsed();
    return result;
}

// Runs dfu-util on each of several units at once, each with its own arguments.
std::vector<Run> run_at_once(std::vector<QStringList> const& each_args, EmulatedUnit const& unit,
                             QString const& program = QStringLiteral(SYSTEM_DFU_UTIL)) {
    // Every child is started before the first wait, so the runs overlap; results come back in the
    // order of each_args, and their elapsed_ms stays 0, leaving the timing to the caller.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (QStringList const& args : each_args)
        processes.push_back(start(args, unit, program));
    std::vector<Run> runs;
    for (auto const& process : processes)
        runs.push_back(finish(*process));
    return runs;
}

// Builds the command line the program itself uses for id, with extra appended after the stored
// arguments.
QStringList program_args(DFU::CmdID id, QStringList const& extra = {}) {
    return DFU::commands.at(id).args + extra;
}

QStringList read_back_args(QString const& file) {
    // Reads image_size bytes from 0x08000000 into file with dfu-util's -s address:length and -U
    // options, i.e. "-s 0x08000000:7380 -U file".
    return program_args(DFU::upload_FW,
                        {"-s", QString("0x08000000:%1").arg(image_size), "-U", file});
}

// The same for one of several units, chosen by its serial as the program does.
QStringList on_unit(EmulatedUnit const& unit, int number, QStringList const& args) {
    // The -S serial filter goes before the command's own arguments, so only the unit with that
    // serial is used.
    return QStringList{"-S", unit.serial(number)} + args;
}

// Byte i is i * 7 plus i / 251, kept to 8 bits; without the second term, bytes 256 apart would be
// equal, but with it they differ (byte 5 is 35, byte 261 is 36), so a block shifted by a multiple
// of 256 bytes still shows.
QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QByteArray read_file(QString const& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one compare the
    // same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A whole flash that holds these bytes from its start and is erased beyond.
QByteArray flash_holding(QByteArray const& bytes) {
    // bytes must not be longer than flash_size; e.g. 7380 bytes are followed by flash_size - 7380
    // bytes of 0xFF.
    return bytes + QByteArray(EmulatedUnit::flash_size - bytes.size(), '\xFF');
}

// A firmware image of its own for each unit.
QByteArray image_for(int unit, int size) {
    // Each byte of pattern is XORed with unit * 0x35, kept to 8 bits: units 1 to 4 get 0x35, 0x6A,
    // 0x9F and 0xD4, so no two units used here get the same image.
    QByteArray bytes = pattern(size);
    for (char& byte : bytes)
        byte = char(byte ^ (unit * 0x35));
    return bytes;
}

} // namespace

class EmulatedUnitFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // The content set_flash puts on a unit before a read-back or a write, against which results
    // are compared.
    QByteArray const flash = pattern(image_size);

    QString fresh_path(QString const& name) {
        // A leftover from an earlier test is removed first, so read_file sees only what this
        // test's run wrote.
        QFile::remove(files.filePath(name));
        return files.filePath(name);
    }
    QString image_file() {
        QString const path = fresh_path("image.bin");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(pattern(image_size).replace('\x00', '\x01'));
        return path;
    }
    QString image_file_for(int unit, QByteArray const& image) {
        // Named after the unit, so runs started together each write from a file of their own.
        QString const path = fresh_path(QString("image%1.bin").arg(unit));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(image);
        return path;
    }
    QStringList write_args(EmulatedUnit const& unit, int number, QByteArray const& image) {
        return on_unit(unit, number,
                       program_args(DFU::download_FW, {image_file_for(number, image)}));
    }

private slots:
    void slow_unit_answers_every_request_late() {
        EmulatedUnit unit;
        // The same read without delay gives the baseline, so the bound below holds however fast
        // the machine is.
        Run const quick = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);
        unit.delay_transfers(200);
        Run const slow = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);

        QCOMPARE(slow.exit_code, 0);
        QCOMPARE(read_file(files.filePath("otp.bin")).size(), 512);
        // At 200 ms per request, at least three delayed requests must add 600 ms over the
        // baseline; the output is printed if not.
        QVERIFY2(slow.elapsed_ms >= quick.elapsed_ms + 3 * 200, qPrintable(slow.output));
    }

    void short_upload_block_ends_the_read_back_successfully() {
        EmulatedUnit unit;
        unit.set_flash(flash);
        // After one full block, the next upload answer is short, which dfu-util takes as the end
        // of the data: 2048 + 1024 = 3072 bytes are kept, the run still exits 0, and the short
        // read is logged at 0x08000000 + 2048 = 0x08000800.
        unit.shorten_uploads_after(1);
        QString const output = fresh_path("read_back.bin");

        Run const read_back = run(read_back_args(output), unit);

        QCOMPARE(read_back.exit_code, 0);
        QCOMPARE(read_file(output), flash.left(2048 + 1024));
        QVERIFY(unit.events().contains("read 0x08000800 1024 short"));
    }

    void unplug_when_opened_hides_the_unit_from_then_on() {
        EmulatedUnit unit;
        // The unit leaves as soon as a run opens it, so even the listing that sets this off finds
        // nothing; it stays away until set_units attaches a unit again.
        unit.unplug_when_opened();

        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
        QVERIFY(!unit.unplug_pending());
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
        unit.set_units(1);
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
    }

    void refused_open_lists_no_unit_and_says_why_on_standard_error() {
        EmulatedUnit unit;
        unit.refuse_open();

        Run const listing = run(program_args(DFU::list), unit);

        // A refused open still lets the listing exit 0; the refusal shows only on standard error,
        // naming LIBUSB_ERROR_ACCESS.
        QCOMPARE(listing.exit_code, 0);
        QCOMPARE(listing.found_lines(), 0);
        QRegularExpression const refusal(
            "^dfu-util: Cannot open DFU device 0483:df11 found on devnum \\d+ "
            "\\(LIBUSB_ERROR_ACCESS\\)$",
            QRegularExpression::MultilineOption);
        QVERIFY2(refusal.match(listing.errors).hasMatch(), qPrintable(listing.errors));

        // Clearing the faults makes the same unit listable again.
        unit.clear_faults();
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
    }

    // The program's own scan, with the carried dfu-util, tells that a unit may not be opened.
    void refused_open_is_seen_by_the_scan() {
        QVERIFY(QFile::exists(CARRIED_DFU_UTIL));
        EmulatedUnit unit;
        unit.refuse_open();
        // make_scan starts its children from this process, so the unit's environment must be set
        // on this process rather than on a QProcess.
        unit.apply_to_this_process();
        // The global command table and path are saved, then restored before any comparison, since
        // a failing QCOMPARE returns at once and would otherwise leave them changed for later
        // tests.
        auto const saved_commands = DFU::commands;
        QString const saved_path = DFU::Command::path;
        DFU::Command::path.clear();
        DFU::commands[DFU::list].program = QStringLiteral(CARRIED_DFU_UTIL);

        DFU::ScanResult const refused = DFU::make_scan();
        unit.clear_faults();
        DFU::ScanResult const allowed = DFU::make_scan();

        DFU::commands = saved_commands;
        DFU::Command::path = saved_path;
        QCOMPARE(refused.no_access, true);
        QCOMPARE(refused.error, 1);
        QCOMPARE(int(refused.devices.size()), 0);
        QCOMPARE(allowed.no_access, false);
        QCOMPARE(allowed.error, 0);
        QCOMPARE(int(allowed.devices.size()), 1);
    }

    void unplug_during_upload_strikes_its_alternate_setting_only() {
        EmulatedUnit unit;
        unit.set_flash(flash);
        // The fault is armed for one alternate setting; the checks below show that the info read
        // leaves it pending and that the OTP read sets it off before any data arrives.
        unit.unplug_during_upload(0, 2);

        Run const info = run(program_args(DFU::upload_FW_info, {fresh_path("info.bin")}), unit);
        QCOMPARE(info.exit_code, 0);
        QVERIFY(unit.unplug_pending());
        Run const otp = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);

        // 74 is the sysexits EX_IOERR code, which these tests expect from dfu-util when the unit
        // vanishes mid-transfer; the OTP file is left missing or empty.
        QCOMPARE(otp.exit_code, ex_ioerr);
        QCOMPARE(read_file(files.filePath("otp.bin")), QByteArray());
        QVERIFY(!unit.unplug_pending());
        // The pulled unit is no longer listed.
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
    }

    void unplug_during_upload_after_blocks_leaves_them_in_the_file() {
        EmulatedUnit unit;
        unit.set_flash(flash);
        // One full block arrives before the unplug, so the file keeps those 2048 bytes even though
        // the run fails.
        unit.unplug_during_upload(1, 0);
        QString const output = fresh_path("read_back.bin");

        Run const read_back = run(read_back_args(output), unit);

        QCOMPARE(read_back.exit_code, ex_ioerr);
        QCOMPARE(read_file(output), flash.left(2048));
        QCOMPARE(unit.events().last(), QString("unplugged"));
    }

    void unplug_during_download_leaves_the_blocks_written_so_far() {
        EmulatedUnit unit;
        unit.set_flash(flash);
        // The unit leaves after one download block.
        unit.unplug_during_download(1);
        QString const image = image_file();

        Run const write = run(program_args(DFU::download_FW, {image}), unit);

        QCOMPARE(write.exit_code, ex_ioerr);
        QByteArray const written = read_file(image);
        // Only the first 2048 bytes of the image reach the flash; the rest of the image's range
        // reads 0xFF rather than the earlier pattern, and no leave request is logged.
        QCOMPARE(unit.flash().left(image_size),
                 written.left(2048) + QByteArray(image_size - 2048, '\xFF'));
        QVERIFY(unit.events().filter("leave").isEmpty());
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
    }

    void held_run_waits_at_its_end_until_it_may_pass() {
        EmulatedUnit unit;
        // hold makes each run wait at its end until pass is called with its process id; held_run
        // reports which run is waiting, and 0 when none is.
        unit.hold();
        QProcess listing;
        listing.setProcessEnvironment(unit.environment());
        listing.start(SYSTEM_DFU_UTIL, program_args(DFU::list));
        QTRY_COMPARE_WITH_TIMEOUT(unit.held_run(), listing.processId(), patience_ms);
        // Still running 300 ms later shows that the hold keeps the process from ending.
        QVERIFY(!listing.waitForFinished(300));

        unit.pass(listing.processId());
        QVERIFY(listing.waitForFinished(patience_ms));
        QCOMPARE(QString::fromLocal8Bit(listing.readAllStandardOutput()).count("Found DFU: "), 4);
        QCOMPARE(unit.held_run(), 0);
        QCOMPARE(unit.runs(), 1);

        // After release, runs pass without waiting, and the count goes on to 2.
        unit.release();
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
        QCOMPARE(unit.runs(), 2);
    }

    // Each run counts itself under the bus's lock: none of the count is lost.
    void runs_started_at_once_are_all_counted() {
        EmulatedUnit unit;
        // Eight listings at once over max_units units; a lost update would leave the count below
        // 8.
        unit.set_units(EmulatedUnit::max_units);
        std::vector<std::unique_ptr<QProcess>> listings;
        for (int i = 0; i < 8; ++i) {
            listings.push_back(std::make_unique<QProcess>());
            listings.back()->setProcessEnvironment(unit.environment());
            listings.back()->start(SYSTEM_DFU_UTIL, program_args(DFU::list));
        }
        for (auto const& listing : listings) {
            QVERIFY(listing->waitForFinished(patience_ms));
            QCOMPARE(listing->exitCode(), 0);
        }
        QCOMPARE(unit.runs(), 8);
    }

    // Each unit slowed: runs on different units take turns on no lock, so that writing several
    // at once takes about as long as writing one. The bound leaves room for a loaded machine.
    void units_written_at_once_each_hold_their_image_data() {
        QTest::addColumn<int>("units");
        QTest::newRow("two units") << 2;
        QTest::newRow("three units") << 3;
    }
    void units_written_at_once_each_hold_their_image() {
        QFETCH(int, units);
        QVERIFY(QFile::exists(CARRIED_DFU_UTIL));
        // Eight full transfers plus 300 bytes, so each write ends with a short transfer.
        int const size = 8 * EmulatedUnit::transfer_size + 300;
        int const alone = units + 1; // written on its own first, for the time of one write
        EmulatedUnit unit;
        // Units 1 to units are written together; the last one is first written by itself to time a
        // single write.
        unit.set_units(alone);
        std::vector<QStringList> writes;
        for (int n = 1; n <= alone; ++n) {
            // Every unit, the lone one too, gets the same delay per transfer, so the timings are
            // comparable.
            unit.delay_transfers(slow_request_ms, n);
            if (n < alone)
                writes.push_back(write_args(unit, n, image_for(n, size)));
        }

        Run const one =
            run(write_args(unit, alone, image_for(alone, size)), unit, CARRIED_DFU_UTIL);
        QElapsedTimer together;
        together.start();
        std::vector<Run> const runs = run_at_once(writes, unit, CARRIED_DFU_UTIL);
        qint64 const together_ms = together.elapsed();

        QCOMPARE(one.exit_code, 0);
        QCOMPARE(unit.flash(alone), flash_holding(image_for(alone, size)));
        for (int n = 1; n < alone; ++n) {
            Run const& write = runs[std::size_t(n - 1)];
            QVERIFY2(write.exit_code == 0, qPrintable(write.errors));
            QCOMPARE(unit.flash(n), flash_holding(image_for(n, size)));
        }
        // E.g. if one write alone takes 400 ms, the units written together must finish in under
        // 600 ms.
        QVERIFY2(together_ms < one.elapsed_ms * 3 / 2,
                 qPrintable(QString("%1 units at once: %2 ms, one alone: %3 ms")
                                .arg(units)
                                .arg(together_ms)
                                .arg(one.elapsed_ms)));
    }

    // A unit's own fault holds for that unit alone and before the fault for every unit; -1: none.
    void unit_write_fault_spares_the_other_unit_data() {
        // Each row gives after how many blocks downloads fail for every unit, for unit 1 and for
        // unit 2, and how many blocks each unit should end up holding.
        QTest::addColumn<int>("everyones");
        QTest::addColumn<int>("first_own");
        QTest::addColumn<int>("second_own");
        QTest::addColumn<int>("first_written"); // blocks written, -1: the whole image
        QTest::addColumn<int>("second_written");
        QTest::newRow("second unit's own") << -1 << -1 << 2 << -1 << 2;
        QTest::newRow("first unit's own") << -1 << 0 << -1 << 0 << -1;
        // Unit 1's own limit of 100 blocks replaces everyone's limit of 1, so unit 1 writes its
        // whole 7380-byte image, while unit 2 falls under everyone's limit and keeps one block.
        QTest::newRow("own before everyone's") << 1 << 100 << -1 << -1 << 1;
    }
    void unit_write_fault_spares_the_other_unit() {
        QFETCH(int, everyones);
        QFETCH(int, first_own);
        QFETCH(int, second_own);
        QFETCH(int, first_written);
        QFETCH(int, second_written);
        EmulatedUnit unit;
        unit.set_units(2);
        // Negative counts arm no fault.
        std::pair<int, int> const faults[] = {
            {EmulatedUnit::all_units, everyones}, {1, first_own}, {2, second_own}};
        for (auto const& [number, blocks] : faults)
            if (blocks >= 0)
                unit.fail_downloads_after(blocks, number);

        std::vector<Run> const runs = run_at_once({write_args(unit, 1, image_for(1, image_size)),
                                                   write_args(unit, 2, image_for(2, image_size))},
                                                  unit);

        int const written[] = {first_written, second_written};
        for (int n = 1; n <= 2; ++n) {
            int const blocks = written[n - 1];
            QByteArray const image = image_for(n, image_size);
            // A run that writes its whole image exits 0 and any cut-short one exits 74; the flash
            // then holds the written blocks padded with 0xFF, e.g. 2 blocks are the first 2 *
            // transfer_size bytes.
            QCOMPARE(runs[std::size_t(n - 1)].exit_code, blocks < 0 ? 0 : ex_ioerr);
            QCOMPARE(unit.flash(n),
                     flash_holding(blocks < 0 ? image
                                              : image.left(blocks * EmulatedUnit::transfer_size)));
        }
    }

    void unit_upload_fault_spares_the_other_unit_data() {
        QTest::addColumn<bool>("corrupts");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("received");
        // A local copy with the same content as the member flash, used to fill the rows.
        QByteArray const flash = pattern(image_size);
        QByteArray corrupted = flash;
        // Inverting one byte makes corrupted differ from flash at offset 100 alone.
        corrupted[100] = char(~corrupted[100]);
        QTest::newRow("fails after a block") << false << ex_ioerr << flash.left(2048);
        QTest::newRow("corrupts a byte") << true << 0 << corrupted;
    }
    void unit_upload_fault_spares_the_other_unit() {
        QFETCH(bool, corrupts);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, received);
        EmulatedUnit unit;
        unit.set_units(2);
        unit.set_flash(flash, 1);
        unit.set_flash(flash, 2);
        // Only unit 2 gets the fault: either a corrupted byte at flash offset 100 of what it sends
        // back, or a failure after one upload block.
        if (corrupts)
            unit.corrupt_upload_at(EmulatedUnit::flash_address + 100, 2);
        else
            unit.fail_uploads_after(1, -1, 2);
        QString const first = fresh_path("first.bin");
        QString const second = fresh_path("second.bin");

        std::vector<Run> const runs = run_at_once(
            {on_unit(unit, 1, read_back_args(first)), on_unit(unit, 2, read_back_args(second))},
            unit);

        // Unit 1's read-back is whole despite the fault on unit 2, and unit 2's flash is unchanged
        // afterwards, so the fault alters only what is sent back.
        QCOMPARE(runs[0].exit_code, 0);
        QCOMPARE(read_file(first), flash);
        QCOMPARE(runs[1].exit_code, exit_code);
        QCOMPARE(read_file(second), received);
        QCOMPARE(unit.flash(2), flash_holding(flash));
    }

    void unit_unplug_pulls_that_unit_alone() {
        EmulatedUnit unit;
        unit.set_units(2);
        // Unit 2 is pulled after one download block; unit 1 is left alone.
        unit.unplug_during_download(1, 2);

        Run const write = run(write_args(unit, 2, image_for(2, image_size)), unit);

        QCOMPARE(write.exit_code, ex_ioerr);
        QVERIFY(!unit.unplug_pending(2));
        QVERIFY(unit.is_attached(1));
        QVERIFY(!unit.is_attached(2));
        QCOMPARE(unit.events(2).last(), QString("unplugged"));
        Run const listing = run(program_args(DFU::list), unit);
        // Only unit 1 is listed then, found by its serial; attaching unit 2 again brings the
        // listing back to 8 lines.
        QCOMPARE(listing.found_lines(), 4);
        QVERIFY(listing.output.contains(unit.serial(1)));
        unit.set_attached(2, true);
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 8);
    }

    // The slow write gives the test seconds to pull the unit between two of its requests.
    void unit_pulled_during_a_run_answers_it_no_more() {
        EmulatedUnit unit;
        unit.set_units(2);
        // 100 ms per transfer on unit 2 keeps its write going while the test waits for the first
        // write event.
        unit.delay_transfers(100, 2);
        std::unique_ptr<QProcess> const write =
            start(write_args(unit, 2, image_for(2, image_size)), unit);
        // Polls unit 2's event log until a write request shows, so the pull falls inside the run
        // rather than before it.
        QTRY_VERIFY_WITH_TIMEOUT(unit.events(2).join('\n').contains("write"), patience_ms);

        // The unit goes away between two requests of the running write.
        unit.set_attached(2, false);

        QCOMPARE(finish(*write).exit_code, ex_ioerr);
        // The run ends before any leave request reaches the unit, and only unit 1 remains listed.
        QVERIFY(unit.events(2).filter("leave").isEmpty());
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
    }
};

QTEST_GUILESS_MAIN(EmulatedUnitFaultsTest)
#include "tst_emulated_unit_faults.moc"
