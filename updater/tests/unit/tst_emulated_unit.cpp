// Debian's dfu-util against the emulated STM32 boot loader, with the program's own command lines:
// a change in the tool or in the emulation shows here first.

#include "dfu/command.h"
#include "dfu/read_back_file.h"
#include "dfu/run_command.h"
#include "emulated_unit.h"
#include "support/boot_loader_listing.h"
#include "support/pseudo_random.h"
#include "support/test_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <QtTest>

#include <utility>

namespace {

// Values of EX_IOERR and EX_CANTCREAT from sysexits.h: the tests below get the first for failed
// transfers and refused units, the second for an output file that already exists.
constexpr int ex_ioerr = 74;
constexpr int ex_cantcreat = 73;
// 300000 bytes; its last byte, at offset 299999, falls below end_of_erased_sectors, 0x60000 or
// 393216.
constexpr int image_size = 300000;
// dfu-util erases whole sectors: the image's last byte lies in the 128 KiB sector at 0x08040000.
constexpr int end_of_erased_sectors = 0x60000;
// Listings after a leave in which the unit is still absent; expect_listed_after needs that many
// empty ones before it appears.
constexpr int absent_runs = EmulatedUnit::default_absent_after_leave;

// exit_code stays -1 when the process did not finish in time or did not exit normally.
struct Run {
    int exit_code = -1;
    QString output;
    QString errors;

    // One emulated unit gives four such lines, as the listing tests count.
    QStringList found_lines() const {
        return output.split('\n').filter(QRegularExpression("^Found DFU: "));
    }
};

Run run(QStringList const& args, QProcessEnvironment const& environment,
        QString const& program = QStringLiteral(SYSTEM_DFU_UTIL)) {
    // Runs with exactly the given environment, so the emulated unit is reached only when that
    // environment points to it.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    // Up to 30 s; output is read only afterwards, so a run that hangs still returns what it wrote
    // so far.
    bool const finished = process.waitForFinished(30000);
    Run result;
    result.exit_code =
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The arguments the program gives dfu-util for a command, with the caller's appended.
QStringList program_args(DFU::CmdID id, QStringList const& extra = {}) {
    // The first argument of DFU::commands' entry selects the command; extra goes last, after the
    // program's own arguments.
    return DFU::commands.at(id).args + extra;
}

// What the program appends to its read-back command before the file name.
QStringList read_back_range(int length) {
    // For example 4096 gives "-s 0x08000000:4096 -U"; callers then append the file name with <<,
    // so -U takes it.
    return {"-s", QString("0x08000000:%1").arg(length), "-U"};
}

// 0xFF bytes, the state the expected flash and OTP contents use for memory not written.
QByteArray erased(int size) {
    return QByteArray(size, '\xFF');
}

// A file that cannot be opened reads as empty, so a missing file and an empty one compare alike.
QByteArray read_file(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What an old flash holds after an image was written over its start.
QByteArray flash_after_write(QByteArray const& old_flash, QByteArray const& written) {
    // For the whole 300000-byte image: 300000 written bytes, 393216 − 300000 = 93216 bytes of 0xFF
    // up to the end of the erased sectors, then the old flash from 0x60000 on.
    return written + erased(end_of_erased_sectors - written.size()) +
           old_flash.mid(end_of_erased_sectors);
}

// The different values that a pattern's first group takes in the lines.
QSet<QString> distinct(QStringList const& lines, QString const& pattern) {
    // Each line adds its first capture to a set, so a value shared by several lines counts once:
    // one unit's four lines give one serial.
    QRegularExpression const field(pattern);
    QSet<QString> values;
    for (QString const& line : lines)
        values.insert(field.match(line).captured(1));
    return values;
}

int differing_bytes(QByteArray const& a, QByteArray const& b) {
    // A difference in length counts as that many differing bytes; for example "abc" against "abd!"
    // gives 1 + 1 = 2.
    int count = qAbs(a.size() - b.size());
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        count += a[i] != b[i];
    return count;
}

} // namespace

// Each test builds its own EmulatedUnit; the temporary directory and the two byte patterns are
// shared, and fixed arguments to pseudo_random_bytes give the same bytes every time, which the OTP
// test relies on when it calls it twice with (512, 4).
class EmulatedUnitTest : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // A whole flash of old contents, so anything a write does not touch can be told apart from
    // erased memory.
    QByteArray const old_flash = fixtures::pseudo_random_bytes(EmulatedUnit::flash_size, 1);
    QByteArray const image = fixtures::pseudo_random_bytes(image_size, 2);

    // Writes the image file afresh on each call.
    QString write_image() { return write_file(files, "firmware.bin", image); }
    QString upload_path(QString const& name) {
        // Any earlier file is removed first, since dfu-util refuses to upload into an existing
        // file, as upload_into_an_existing_file_is_refused shows.
        QFile::remove(files.filePath(name));
        return files.filePath(name);
    }
    Run write_with_leave(EmulatedUnit const& unit) {
        // The program's write command with the image; the test of it expects the unit's last event
        // to be a leave.
        return run(program_args(DFU::download_FW, {write_image()}), unit.environment());
    }
    void expect_listed_after(EmulatedUnit const& unit, int absent_enumerations) {
        // Each listing counts toward the unit's absence, so absent_enumerations empty listings
        // must come before the one that shows the unit's four lines.
        for (int i = 0; i < absent_enumerations; ++i)
            QCOMPARE(run(program_args(DFU::list), unit.environment()).found_lines().size(), 0);
        QCOMPARE(run(program_args(DFU::list), unit.environment()).found_lines().size(), 4);
    }

private slots:
    void lists_the_attached_units_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("lines");
        QTest::newRow("no unit") << 0 << 0;
        // Four Found lines per unit: 1 → 4, 8 → 32.
        QTest::newRow("one unit") << 1 << 4;
        QTest::newRow("two units") << 2 << 8;
        QTest::newRow("four units") << 4 << 16;
        QTest::newRow("eight units") << 8 << 32;
    }
    void lists_the_attached_units() {
        QFETCH(int, units);
        QFETCH(int, lines);
        EmulatedUnit unit;
        unit.set_units(units);

        Run const listing = run(program_args(DFU::list), unit.environment());

        QCOMPARE(listing.exit_code, 0);
        QCOMPARE(listing.found_lines().size(), lines);
        for (int n = 1; n <= units; ++n)
            QCOMPARE(listing.found_lines().filter("serial=\"" + unit.serial(n) + "\"").size(), 4);
        // Serial, USB path and device number each take a different value for every unit.
        QCOMPARE(distinct(listing.found_lines(), "serial=\"([0-9A-F]{12})\"").size(), units);
        QCOMPARE(distinct(listing.found_lines(), "path=\"(1-\\d)\"").size(), units);
        QCOMPARE(distinct(listing.found_lines(), "devnum=(\\d+),").size(), units);
    }

    void pulled_unit_leaves_the_others_listed_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("pulled");
        QTest::newRow("unit 2 of two") << 2 << 2;
        QTest::newRow("unit 1 of two") << 2 << 1;
        QTest::newRow("unit 3 of four") << 4 << 3;
    }
    void pulled_unit_leaves_the_others_listed() {
        QFETCH(int, units);
        QFETCH(int, pulled);
        EmulatedUnit unit;
        unit.set_units(units);
        QSet<QString> everyone;
        for (int n = 1; n <= units; ++n)
            everyone.insert(unit.serial(n));
        QString const serial = "serial=\"([0-9A-F]{12})\"";

        // Detaching and reattaching the same unit in one test shows that a pulled unit comes back
        // under its own serial.
        unit.set_attached(pulled, false);
        Run const without = run(program_args(DFU::list), unit.environment());
        unit.set_attached(pulled, true);
        Run const with = run(program_args(DFU::list), unit.environment());

        // Each remaining unit still gives four lines.
        QCOMPARE(without.found_lines().size(), 4 * (units - 1));
        QCOMPARE(distinct(without.found_lines(), serial),
                 QSet<QString>(everyone).subtract({unit.serial(pulled)}));
        QCOMPARE(with.found_lines().size(), 4 * units);
        QCOMPARE(distinct(with.found_lines(), serial), everyone);
    }

    void lists_one_unit_as_an_stm32_boot_loader() {
        EmulatedUnit unit;
        // The whole set of Found lines must equal the fixture's listing of one boot loader.
        QCOMPARE(run(program_args(DFU::list), unit.environment()).found_lines(),
                 fixtures::boot_loader_listing());
    }

    void uploads_memory_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("from_otp");
        QTest::addColumn<int>("size");
        int const whole_flash = EmulatedUnit::flash_size;
        // OTP and info reads take fixed lengths from the program's commands; a read-back takes the
        // length from read_back_range, here odd and then the whole flash.
        QTest::newRow("OTP read") << int(DFU::upload_OTP) << QStringList() << true << 512;
        QTest::newRow("info read") << int(DFU::upload_FW_info) << QStringList() << false << 2048;
        QTest::newRow("read-back, odd length")
            << int(DFU::upload_FW) << read_back_range(300001) << false << 300001;
        QTest::newRow("read-back, whole flash")
            << int(DFU::upload_FW) << read_back_range(whole_flash) << false << whole_flash;
    }
    void uploads_memory() {
        QFETCH(int, command);
        QFETCH(QStringList, extra);
        QFETCH(bool, from_otp);
        QFETCH(int, size);
        EmulatedUnit unit;
        unit.set_flash(old_flash);
        unit.set_otp(fixtures::pseudo_random_bytes(EmulatedUnit::otp_size, 3));
        QString const output = upload_path("upload.bin");

        // extra is this test's fetched copy, so appending the output path changes no other row.
        Run const upload =
            run(program_args(DFU::CmdID(command), extra << output), unit.environment());

        QCOMPARE(upload.exit_code, 0);
        QByteArray const memory = from_otp ? unit.otp() : unit.flash();
        // The file holds exactly the requested prefix of the OTP or of the flash.
        QCOMPARE(read_file(output), memory.left(size));
    }

    void writes_with_leave_and_the_unit_restarts() {
        EmulatedUnit unit;
        unit.set_flash(old_flash);

        Run const write = write_with_leave(unit);

        QCOMPARE(write.exit_code, 0);
        QVERIFY(write.output.contains("Transitioning to dfuMANIFEST state"));
        // Sectors up to 0x60000 were erased and the image written over their start; the flash
        // beyond keeps its old bytes.
        QCOMPARE(unit.flash(), flash_after_write(old_flash, image));
        QCOMPARE(unit.events().last(), QString("leave 0x08000000"));
        // The leave makes the unit disappear for absent_runs listings and then return, as after a
        // restart.
        expect_listed_after(unit, absent_runs);

        QString const output = upload_path("read_back.bin");
        Run const read_back =
            run(program_args(DFU::upload_FW, read_back_range(image_size) << output),
                unit.environment());
        QCOMPARE(read_back.exit_code, 0);
        // Read back through the program's own command, the image comes back whole.
        QCOMPARE(read_file(output), image);
    }

    void writes_otp_bits_only_from_one_to_zero_data() {
        QTest::addColumn<QByteArray>("otp");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("otp_after");
        QByteArray const record = fixtures::pseudo_random_bytes(512, 4);
        QByteArray const programmed = QByteArray(1, '\0') + erased(527);
        // A blank 528-byte area takes the 512-byte record and keeps its last 16 bytes erased.
        QTest::newRow("blank") << erased(528) << 0 << record + erased(16);
        // With byte 0 already zero, the write exits with ex_ioerr, yet the rest of the record
        // still lands and byte 0 stays zero.
        QTest::newRow("programmed bit")
            << programmed << ex_ioerr << QByteArray(1, '\0') + record.mid(1) + erased(16);
    }
    void writes_otp_bits_only_from_one_to_zero() {
        QFETCH(QByteArray, otp);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, otp_after);
        EmulatedUnit unit;
        unit.set_otp(otp);
        QString const record =
            write_file(files, "record.bin", fixtures::pseudo_random_bytes(512, 4));

        // Built by hand rather than taken from DFU::commands, so alternate setting 2 and the
        // address are fixed here.
        Run const write =
            run({"-d", "0483", "-a", "2", "-s", "0x1FFF7800", "-D", record}, unit.environment());

        QCOMPARE(write.exit_code, exit_code);
        QCOMPARE(unit.otp(), otp_after);
    }

    void upload_failing_after_blocks_leaves_a_partial_file() {
        EmulatedUnit unit;
        unit.set_flash(old_flash);
        // Three blocks succeed and the fourth fails, so the file holds 3 × transfer_size bytes.
        unit.fail_uploads_after(3);
        QString const output = upload_path("read_back.bin");

        Run const read_back = run(program_args(DFU::upload_FW, read_back_range(100000) << output),
                                  unit.environment());

        QCOMPARE(read_back.exit_code, ex_ioerr);
        QCOMPARE(read_file(output), old_flash.left(3 * EmulatedUnit::transfer_size));
    }

    void upload_fault_of_one_alternate_setting_spares_the_others() {
        EmulatedUnit unit;
        unit.set_flash(old_flash);
        // Count 0 with second argument 2: the OTP read fails at once, while the info read on
        // another alternate setting succeeds.
        unit.fail_uploads_after(0, 2);
        QString const otp_output = upload_path("otp.bin");
        QString const info_output = upload_path("info.bin");

        Run const otp_read = run(program_args(DFU::upload_OTP, {otp_output}), unit.environment());
        Run const info_read =
            run(program_args(DFU::upload_FW_info, {info_output}), unit.environment());

        QCOMPARE(otp_read.exit_code, ex_ioerr);
        // read_file gives an empty array for a missing file too, so this passes whether dfu-util
        // left no file or an empty one.
        QCOMPARE(read_file(otp_output), QByteArray());
        QCOMPARE(info_read.exit_code, 0);
        QCOMPARE(read_file(info_output), old_flash.left(2048));
    }

    void download_failing_after_blocks_stops_the_write() {
        EmulatedUnit unit;
        unit.set_flash(old_flash);
        unit.fail_downloads_after(5);

        Run const write = write_with_leave(unit);

        QCOMPARE(write.exit_code, ex_ioerr);
        QVERIFY(!write.output.contains("dfuMANIFEST"));
        // The erase covered all sectors for the whole image before the write stopped after five
        // blocks: the flash holds those blocks, then 0xFF up to 0x60000.
        QCOMPARE(unit.flash(),
                 flash_after_write(old_flash, image.left(5 * EmulatedUnit::transfer_size)));
        // No leave was sent, so the unit is listed again at once, with no absent listings.
        QVERIFY(!unit.events().join('\n').contains("leave"));
        expect_listed_after(unit, 0);
    }

    void corrupt_read_back_byte_leaves_the_flash_right() {
        EmulatedUnit unit;
        unit.set_flash(image);
        // The fault changes one byte of what the read-back sends, not of the flash itself.
        unit.corrupt_upload_at(EmulatedUnit::flash_address + 5000);
        QString const output = upload_path("read_back.bin");

        Run const read_back =
            run(program_args(DFU::upload_FW, read_back_range(image_size) << output),
                unit.environment());

        QCOMPARE(read_back.exit_code, 0);
        QByteArray const received = read_file(output);
        // Exactly one byte differs, at offset 5000 of the file, while the flash still holds the
        // image.
        QCOMPARE(differing_bytes(received, image), 1);
        QVERIFY(received[5000] != image[5000]);
        QCOMPARE(unit.flash().left(image_size), image);
    }

    void reset_before_the_leave_answer_fails_after_the_whole_write() {
        EmulatedUnit unit;
        unit.set_flash(old_flash);
        // The unit resets before answering the leave, which dfu-util reports as a failed status
        // after the last block.
        unit.reset_before_leave_answer();

        Run const write = write_with_leave(unit);

        QCOMPARE(write.exit_code, ex_ioerr);
        QVERIFY(write.errors.contains("Error during download get_status"));
        // The whole image is in flash and the unit comes back after absent_runs listings, as after
        // a normal leave, although dfu-util exits with ex_ioerr.
        QCOMPARE(unit.flash(), flash_after_write(old_flash, image));
        expect_listed_after(unit, absent_runs);
    }

    void upload_into_an_existing_file_is_refused_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("OTP read") << int(DFU::upload_OTP) << QStringList();
        QTest::newRow("info read") << int(DFU::upload_FW_info) << QStringList();
        QTest::newRow("read-back") << int(DFU::upload_FW) << read_back_range(4096);
    }
    void upload_into_an_existing_file_is_refused() {
        QFETCH(int, command);
        QFETCH(QStringList, extra);
        EmulatedUnit unit;
        QString const output = write_file(files, "existing.bin", "kept");

        Run const upload =
            run(program_args(DFU::CmdID(command), extra << output), unit.environment());

        QCOMPARE(upload.exit_code, ex_cantcreat);
        QVERIFY(upload.errors.contains("File exists"));
        // The existing file keeps its contents.
        QCOMPARE(read_file(output), QByteArray("kept"));
        // The program tells this message apart from a unit that could not be read.
        DFU::CommandResult told;
        told.errors = upload.errors;
        // file_fault_reported picks out dfu-util's file error from the errors text as one line
        // without its newline.
        QCOMPARE(DFU::file_fault_reported(told),
                 "dfu-util: Cannot open file " + output + " for writing: File exists");
    }

    void commands_need_exactly_one_unit_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        QString const two = "More than one DFU capable USB device found";
        QString const none = "No DFU capable USB device available";
        QStringList const read_back = read_back_range(4096);
        // Two units and none, each crossed with four commands, give eight rows.
        for (auto const& [units, message] : {std::pair(2, two), std::pair(0, none)}) {
            QByteArray const prefix = units == 2 ? "two units, " : "no unit, ";
            QTest::newRow((prefix + "OTP read").constData())
                << units << int(DFU::upload_OTP) << QStringList() << message;
            QTest::newRow((prefix + "info read").constData())
                << units << int(DFU::upload_FW_info) << QStringList() << message;
            QTest::newRow((prefix + "read-back").constData())
                << units << int(DFU::upload_FW) << read_back << message;
            QTest::newRow((prefix + "write").constData())
                << units << int(DFU::download_FW) << QStringList() << message;
        }
    }
    void commands_need_exactly_one_unit() {
        QFETCH(int, units);
        QFETCH(int, command);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        EmulatedUnit unit;
        unit.set_units(units);
        // Both possible units hold the old flash, so any touch of either would show as a changed
        // flash or an event.
        unit.set_flash(old_flash, 1);
        unit.set_flash(old_flash, 2);
        bool const writes = command == DFU::download_FW;
        // A write reads an existing image file; an upload's path is removed first, so its output
        // file must not exist after the refusal.
        QString const file = writes ? write_image() : upload_path("upload.bin");

        Run const refused =
            run(program_args(DFU::CmdID(command), extra << file), unit.environment());

        QCOMPARE(refused.exit_code, ex_ioerr);
        QVERIFY2(refused.errors.contains(message), qPrintable(refused.errors));
        QCOMPARE(QFile::exists(file), writes);
        QCOMPARE(unit.flash(1), old_flash);
        QCOMPARE(unit.flash(2), old_flash);
        // Neither unit saw any event: the refusal comes before any transfer.
        QCOMPARE(unit.events(1) + unit.events(2), QStringList());
    }

    void version_needs_no_unit() {
        EmulatedUnit unit;
        unit.set_units(0);

        // The unit count is set to zero.
        Run const version = run(program_args(DFU::version), unit.environment());

        QCOMPARE(version.exit_code, 0);
        // The version is printed with no unit attached.
        QVERIFY(version.output.startsWith("dfu-util 0.11\n"));
    }

    void without_a_state_directory_libusb_does_not_start() {
        EmulatedUnit unit;
        QProcessEnvironment environment = unit.environment();
        // Without this variable the emulation does not start: the listing fails with ex_ioerr and
        // names the variable.
        environment.remove("EMULATED_UNIT_DIR");

        Run const listing = run(program_args(DFU::list), environment);

        QCOMPARE(listing.exit_code, ex_ioerr);
        QVERIFY(listing.errors.contains("EMULATED_UNIT_DIR"));
    }

    // The carried copy's run path ($ORIGIN, a RUNPATH) must leave LD_LIBRARY_PATH in charge:
    // without it the copy loads the real libusb beside it and finds no emulated unit.
    void carried_dfu_util_meets_the_unit_through_the_library_path() {
        // The test cannot run without the carried copy.
        QVERIFY(QFile::exists(CARRIED_DFU_UTIL));
        EmulatedUnit unit;
        QProcessEnvironment without = unit.environment();
        // Only LD_LIBRARY_PATH is removed; every other variable of the emulated environment stays.
        without.remove("LD_LIBRARY_PATH");

        Run const emulated = run(program_args(DFU::list), unit.environment(), CARRIED_DFU_UTIL);
        Run const real = run(program_args(DFU::list), without, CARRIED_DFU_UTIL);

        QCOMPARE(emulated.found_lines().filter(unit.serial()).size(), 4);
        QCOMPARE(real.exit_code, 0);
        // Without LD_LIBRARY_PATH the listing still succeeds but finds no emulated unit.
        QCOMPARE(real.found_lines().filter(unit.serial()).size(), 0);
    }

    // The program's runner hands its own environment to dfu-util.
    void command_runner_meets_the_unit() {
        EmulatedUnit unit;
        // The emulated unit's settings go into this process's own environment, which run_command
        // passes on.
        unit.apply_to_this_process();
        auto const saved_commands = DFU::commands;
        QString const saved_path = DFU::Command::path;
        // With the path cleared, the program field set below is what gets started.
        DFU::Command::path.clear();
        DFU::commands[DFU::list].program = QStringLiteral(SYSTEM_DFU_UTIL);

        DFU::CommandResult const listing = DFU::run_command(DFU::list, {});

        // Restored before the checks, since a failing QCOMPARE returns at once and would leave the
        // commands changed for later tests.
        DFU::commands = saved_commands;
        DFU::Command::path = saved_path;
        QCOMPARE(listing.exit_code, 0);
        // Four Found lines: the one emulated unit was reached through the program's runner.
        QCOMPARE(listing.output.count("Found DFU: [0483:df11]"), 4);
    }
};

// A QCoreApplication main, so the tests run without a display.
QTEST_GUILESS_MAIN(EmulatedUnitTest)
#include "tst_emulated_unit.moc"
