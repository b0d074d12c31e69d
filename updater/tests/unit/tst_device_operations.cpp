// Scanning, reading, writing and reading back a unit through a stand-in dfu-util.

#include "dfu/abort_request.h"
#include "dfu/desired_firmware.h"
#include "dfu/firmware_check.h"
#include "dfu/firmware_transfer.h"
#include "dfu/read_device_info.h"
#include "dfu/scan.h"
#include "files/files.h"
#include "files/resource_bundles.h"
#include "support/byte_fixtures.h"
#include "support/fake_dfu_util.h"
#include "support/message_log.h"
#include "support/recorded_output.h"
#include "support/short_command_bounds.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// Builds a firmware information block with the given product type and revision and hands its bytes
// to placed with 428. Equal arguments give equal bytes, so tests compare the fake's flash against
// a second call instead of a stored image.
QByteArray flash_with(uint8_t type, QByteArray revision) {
    FwBlock block;
    block.type = type;
    block.revision = revision;
    return placed(block.bytes(), 428);
}

// read_device_info output is expected to hold this sentence exactly in the reads_device_info rows
// whose output_ends_with is non-empty, including the unreadable-block row, and never otherwise.
QString const mismatch_text = "FW assumed invalid because of product type mismatch.";

} // namespace

class DeviceOperationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Runs once before any test, so the resource bundles exist before
    // desired_firmware_is_read_once extracts the desired firmware from them.
    void initTestCase() { Files::register_resource_bundles(); }

    // A scan counts as successful (error 0) only when exactly one unit is listed. The "two units"
    // row still expects both devices in the result but error 1, while empty, failed, refused and
    // hung listings leave the list empty.
    void scans_data() {
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("list_exit");
        QTest::addColumn<QString>("list_stderr");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("no_access");
        QTest::addColumn<bool>("hangs");
        // Only the LIBUSB_ERROR_ACCESS message must set no_access. The LIBUSB_ERROR_BUSY line,
        // identical apart from that code, must fail the scan without it.
        QString const refused = "dfu-util: Cannot open DFU device 0483:df11 found on devnum 5 "
                                "(LIBUSB_ERROR_ACCESS)\n";
        QString const other = "dfu-util: Cannot open DFU device 0483:df11 found on devnum 5 "
                              "(LIBUSB_ERROR_BUSY)\n";
        QTest::newRow("one unit") << QStringList{"3276386A3139"} << 0 << "" << 0 << 1 << false
                                  << false;
        QTest::newRow("no unit") << QStringList{} << 0 << "" << 1 << 0 << false << false;
        QTest::newRow("two units")
            << QStringList{"01", "02"} << 0 << "" << 1 << 2 << false << false;
        // The listing exits with 74 while a unit is attached, so the unit must be dropped rather
        // than reported from the failed run's output.
        QTest::newRow("failed list")
            << QStringList{"3276386A3139"} << 74 << "" << 1 << 0 << false << false;
        QTest::newRow("unit that may not be opened")
            << QStringList{} << 0 << refused << 1 << 0 << true << false;
        QTest::newRow("another message on standard error")
            << QStringList{} << 0 << other << 1 << 0 << false << false;
        // A unit is attached, but because the listing never ends the scan must report timed_out
        // and no devices.
        QTest::newRow("listing that does not end")
            << QStringList{"3276386A3139"} << 0 << "" << 1 << 0 << false << true;
    }
    void scans() {
        QFETCH(QStringList, units);
        QFETCH(int, list_exit);
        QFETCH(QString, list_stderr);
        QFETCH(int, error);
        QFETCH(int, devices);
        QFETCH(bool, no_access);
        QFETCH(bool, hangs);
        FakeDfuUtil fake;
        fake.attach(units);
        fake.set_exit("list_exit", list_exit);
        fake.set_list_stderr(list_stderr);
        // list_sleep must be set before make_scan, and the ShortCommandBounds below must be alive
        // during the call so the sleep outlasts the limit.
        if (hangs)
            fake.put("list_sleep", "30");
        ShortCommandBounds const bounds;

        DFU::ScanResult const result = DFU::make_scan();

        QCOMPARE(result.error, error);
        QCOMPARE(int(result.devices.size()), devices);
        if (devices > 0)
            QCOMPARE(result.devices.front().serial, units.front());
        QCOMPARE(result.no_access, no_access);
        QCOMPARE(result.timed_out, hangs);
        // Every row, including failing and hanging listings, must issue exactly this one listing
        // call and nothing more.
        QCOMPARE(fake.calls(), QStringList{"-d 0483 -l"});
    }

    void failed_otp_read_leaves_device_info_untouched() {
        FakeDfuUtil fake;
        fake.attach({"01"});
        // The OTP read fails with exit 74 and a message on standard error; the result must carry
        // both unchanged.
        fake.set_exit("otp_exit", 74, "dfu-util: Cannot open DFU device 0483:df11\n");
        DFU::DeviceInfo info;
        info.FW_revision = "kept";
        DFU::DeviceItem const unit{"01"};

        DFU::CommandResult const result = DFU::read_device_info(&unit, &info);

        QCOMPARE(result.exit_code, 74);
        QCOMPARE(result.output, QString("dfu-util: Cannot open DFU device 0483:df11\n"));
        QVERIFY(!info.valid);
        QCOMPARE(info.FW_revision, QString("kept"));
        // After a failed OTP read the firmware information upload is never started, so only one
        // call is recorded and the info keeps its earlier revision and stays invalid.
        QCOMPARE(fake.calls().size(), 1);
    }

    // Unlike a block dfu-util could not read, a read the runner ended tells nothing of the unit.
    void reading_cut_short_fails_data() {
        // The hang column names the fake's sleep key to set, and an empty value means no hang. The
        // runs column counts dfu-util calls: 1 when the OTP read hangs, 2 when the second read
        // hangs, and 0 when the abort is already pending so nothing is started.
        QTest::addColumn<QString>("hang");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("runs");
        QTest::newRow("OTP read does not end")
            << "otp_sleep" << false << DFU::exit_code_timed_out
            << "Reading the unit's OTP did not end within 300 ms." << 1;
        QTest::newRow("information read does not end")
            << "upload_sleep" << false << DFU::exit_code_timed_out
            << "Reading the unit's firmware information did not end within 300 ms." << 2;
        QTest::newRow("stopping at once was requested")
            << "" << true << DFU::exit_code_aborted
            << "Reading the unit's OTP was stopped at once on request." << 0;
    }
    void reading_cut_short_fails() {
        QFETCH(QString, hang);
        QFETCH(bool, abort);
        QFETCH(int, exit_code);
        QFETCH(QString, output);
        QFETCH(int, runs);
        FakeDfuUtil fake;
        fake.set_otp(otp_block({{0, otp_record(43)}}));
        fake.set_flash(flash_with(43, "B4"));
        fake.attach({"01"});
        if (!hang.isEmpty())
            fake.put(hang, "30");
        ShortCommandBounds const bounds;
        // The abort is requested before read_device_info starts, so the request is already pending
        // when the first command would run.
        if (abort)
            DFU::abort_running_commands();
        DFU::DeviceInfo info;
        info.FW_revision = "kept";
        DFU::DeviceItem const unit{"01"};

        DFU::CommandResult const result = DFU::read_device_info(&unit, &info);
        // The request is cleared straight after the call and before any QCOMPARE can return early,
        // so a failing row cannot leave it set for later tests.
        DFU::reset_abort_request();

        QCOMPARE(result.exit_code, exit_code);
        // In these rows timed_out and aborted are exclusive: every non-abort row ends by timeout.
        QCOMPARE(result.timed_out, !abort);
        QCOMPARE(result.aborted, abort);
        QCOMPARE(result.output, output);
        QVERIFY(!info.valid);
        QCOMPARE(info.FW_revision, QString("kept"));
        QCOMPARE(fake.calls().size(), runs);
    }

    // The OTP type decides device_type and the firmware block must agree with it. FW_info.valid is
    // true only in the "matching product" row. For example, the OTP says 4 and the flash says 43,
    // so device_type is 4, the revision stays empty and the output ends with both dumps.
    void reads_device_info_data() {
        QTest::addColumn<QByteArray>("otp");
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<int>("upload_exit");
        QTest::addColumn<int>("device_type");
        QTest::addColumn<QString>("FW_revision");
        QTest::addColumn<bool>("FW_valid");
        QTest::addColumn<QString>("output_ends_with");
        QTest::addColumn<bool>("blank_logged");

        QByteArray const r7 = otp_block({{0, otp_record(43)}});
        QByteArray const blank = otp_block({});
        QTest::newRow("matching product")
            << r7 << flash_with(43, "B4") << 0 << 43 << "B4" << true << "" << false;
        QTest::newRow("other product")
            << otp_block({{0, otp_record(4)}}) << flash_with(43, "B4") << 0 << 4 << "" << false
            << mismatch_text + "\nOTP containsProductInfo: MOLT (4)\nwhereas FW contains\n"
                               "FW info:\n  Type: ProductInfo: GRVL (43)\n  Name: R7 Vantix\n"
                               "  Rev.: B4\n  Details:\n    Git tag                        : fw-B5"
                               "                          "
            << false;
        // The information upload exits with 1, yet the read as a whole still succeeds. The OTP
        // part stays valid and only the firmware half prints Invalid.
        QTest::newRow("unreadable firmware block")
            << r7 << QByteArray() << 1 << 43 << "" << false
            << "\nOTP containsProductInfo: GRVL (43)\nwhereas FW contains\nFW info:\n\tInvalid"
            << false;
        QTest::newRow("blank OTP, readable firmware block")
            << blank << flash_with(43, "B4") << 0 << 0 << "" << false
            << "\nOTP containsProductInfo: invalid (0)\nwhereas FW contains\nFW info:\n"
               "  Type: ProductInfo: GRVL (43)\n  Name: R7 Vantix\n  Rev.: B4\n  Details:\n"
               "    Git tag                        : fw-B5                          "
            << true;
        // With blank OTP and an all-0xFF flash, no mismatch dump is written but the blank OTP is
        // still logged once.
        QTest::newRow("blank OTP, erased flash")
            << blank << QByteArray(2048, '\xFF') << 0 << 0 << "" << false << "" << true;
    }
    void reads_device_info() {
        QFETCH(QByteArray, otp);
        QFETCH(QByteArray, flash);
        QFETCH(int, upload_exit);
        QFETCH(int, device_type);
        QFETCH(QString, FW_revision);
        QFETCH(bool, FW_valid);
        QFETCH(QString, output_ends_with);
        QFETCH(bool, blank_logged);
        FakeDfuUtil fake;
        fake.set_otp(otp);
        fake.set_flash(flash);
        fake.set_exit("upload_exit", upload_exit);
        fake.attach({"01"});
        // Files left by an earlier read must not make dfu-util refuse this one.
        write_file(dir, "stale", "x");
        // QFile::copy does not replace an existing file, so the stale bytes stay in place whether
        // they come from this row or an earlier one. Either way the read must overwrite them.
        QFile::copy(dir.filePath("stale"), Files::external_dir.filePath("uploaded_OTP.bin"));
        QFile::copy(dir.filePath("stale"), Files::external_dir.filePath("uploaded_FW_info.bin"));
        DFU::DeviceInfo info;
        DFU::DeviceItem const unit{"01"};
        MessageLog log;

        DFU::CommandResult const result = DFU::read_device_info(&unit, &info);

        // Exit code 0 is expected even in the row where the firmware upload exits with 1; that
        // failure shows only in FW_info.
        QCOMPARE(result.exit_code, 0);
        QVERIFY(info.valid);
        QCOMPARE(int(info.device_type), device_type);
        QCOMPARE(info.FW_revision, FW_revision);
        QCOMPARE(info.FW_info.valid, FW_valid);
        QVERIFY2(result.output.endsWith(output_ends_with), qPrintable(result.output));
        QCOMPARE(result.output.contains(mismatch_text), !output_ends_with.isEmpty());
        // The blank OTP message must be logged exactly once in the blank rows and never in the
        // others.
        QCOMPARE(log.lines().filter("OTP is blank.\n").size(), blank_logged ? 1 : 0);
        QStringList const calls = fake.calls();
        // Both reads run in every row, OTP first and then a 2048-byte firmware read, each into its
        // file under Files::external_dir.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0], "-d 0483 -S 01 -a 2 -s 0x1FFF7800:512 -U " +
                               Files::external_dir.filePath("uploaded_OTP.bin"));
        QCOMPARE(calls[1], "-d 0483 -S 01 -a 0 -s 0x08000000:2048 -U " +
                               Files::external_dir.filePath("uploaded_FW_info.bin"));
    }

    void device_info_text_form() {
        DFU::DeviceInfo info;
        // A default DeviceInfo is invalid and prints only the header and Invalid. Once valid, it
        // prints the type as a plain number and the revision, each behind tabs.
        QCOMPARE(QString(info), QString("DeviceInfo:\nInvalid"));
        info.valid = true;
        info.device_type = Device::Type(140);
        info.FW_revision = "B5";
        QCOMPARE(QString(info), QString("DeviceInfo:\n\tDevice type:\t140\n\tFW_revision:\tB5\n"));
    }

    void download_writes_the_image() {
        FakeDfuUtil fake;
        QString const image = write_file(dir, "image.bin", flash_with(43, "B5"));
        fake.attach({"01"});
        // Without a progress callback the download returns 0, and the fake's flash then holds
        // exactly the file's bytes.
        QCOMPARE(DFU::download_FW_to_device(DFU::DeviceItem{"01"}, image), 0);
        QCOMPARE(fake.flash(), flash_with(43, "B5"));
        QCOMPARE(fake.calls(), QStringList{"-d 0483 -S 01 -a 0 -s 0x08000000:leave -D " + image});
    }

    // The reference image is the information block plus 3000 bytes of 'c'. The "unit holds less"
    // row supplies one byte fewer, so with N as the image size its cause reads "N-1 bytes read
    // back, N expected".
    void read_back_data() {
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<int>("upload_exit");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("cause"); // logged when the images differ
        QByteArray const image = flash_with(43, "B5") + QByteArray(3000, 'c');
        QByteArray one_byte_off = image;
        one_byte_off[2500] = 'd';
        QString const size = QString::number(image.size());
        // The unit holds 512 extra 0xFF bytes yet still matches, because the upload asks for only
        // reference.size() bytes, as the expected call below shows.
        QTest::newRow("identical") << image << image + QByteArray(512, '\xFF') << 0 << true << "";
        QTest::newRow("one byte differs")
            << image << one_byte_off << 0 << false << "first differing byte at offset 2500";
        QTest::newRow("unit holds less")
            << image << image.left(image.size() - 1) << 0 << false
            << QString::number(image.size() - 1) + " bytes read back, " + size + " expected";
        // When the upload fails, the result is false and no "differs" line may be logged.
        QTest::newRow("upload fails") << image << image << 1 << false << "";
    }
    void read_back() {
        QFETCH(QByteArray, reference);
        QFETCH(QByteArray, flash);
        QFETCH(int, upload_exit);
        QFETCH(bool, matches);
        QFETCH(QString, cause);
        MessageLog log;
        FakeDfuUtil fake;
        fake.set_flash(flash);
        fake.set_exit("upload_exit", upload_exit);
        fake.attach({"01"});
        QString const reference_path = write_file(dir, "reference.bin", reference);
        // The read-back file starts with text unlike the reference. The result must therefore come
        // from the fresh upload, and a failed upload must not be reported as a difference.
        QString const read_back_path =
            write_file(dir, "uploaded_FW.bin", "left from an earlier run");

        QCOMPARE(
            DFU::upload_and_compare_FW_bin(DFU::DeviceItem{"01"}, reference_path, read_back_path),
            matches);
        QCOMPARE(fake.calls(), QStringList{QString("-d 0483 -S 01 -a 0 -s 0x08000000:%1 -U %2")
                                               .arg(reference.size())
                                               .arg(read_back_path)});
        // A difference is logged once at info level, with the cause after the last ": ".
        QStringList const told = log.lines().filter("The firmware read back from unit 01 differs");
        QCOMPARE(told.size(), cause.isEmpty() ? 0 : 1);
        if (!cause.isEmpty())
            QVERIFY2(told.front().startsWith("info: ") && told.front().endsWith(": " + cause),
                     qPrintable(told.front()));
    }

    // dfu-util's bars, recorded, reach the caller as they are printed; the outcome is unchanged.
    void transfers_report_progress_data() {
        // False means the progress comes from the read-back inside check_FW_on_device rather than
        // from a download.
        QTest::addColumn<bool>("write"); // else the read-back of a check
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QList<int>>("stages");
        QTest::newRow("write") << true << "dfu_util_write_progress.txt"
                               << QList<int>{DFU::Progress::erase, DFU::Progress::download};
        QTest::newRow("read-back")
            << false << "dfu_util_read_back_progress.txt" << QList<int>{DFU::Progress::upload};
    }
    void transfers_report_progress() {
        QFETCH(bool, write);
        QFETCH(QString, recording);
        QFETCH(QList<int>, stages);
        // Longer than the information block, which the stand-in reads without the recording.
        QByteArray const image = flash_with(43, "B5") + QByteArray(3000, 'c');
        FakeDfuUtil fake;
        fake.attach({"01"});
        // The recorded dfu-util output is replayed under the key for the chosen direction.
        fake.put(write ? "download_output" : "read_back_output", recorded_output(recording));
        // Only the read-back needs flash content to upload; the write fills the fake's flash
        // itself.
        if (!write)
            fake.set_flash(image);
        QString const image_path = write_file(dir, "image.bin", image);
        QList<DFU::Progress> steps;
        auto const on_progress = [&steps](DFU::Progress const& step) { steps.append(step); };

        if (write) {
            QCOMPARE(DFU::download_FW_to_device(DFU::DeviceItem{"01"}, image_path, on_progress), 0);
            QCOMPARE(fake.flash(), image);
        } else {
            QCOMPARE(DFU::check_FW_on_device(DFU::DeviceItem{"01"}, image_path,
                                             dir.filePath("uploaded_FW.bin"), on_progress)
                         .verdict,
                     DFU::CheckResult::matches);
        }

        // Runs of steps with the same stage collapse into one entry of seen, and within a run the
        // percent must never fall. For example, erase 0, erase 100, download 10, download 100
        // gives seen = {erase, download}.
        QList<int> seen;
        for (int i = 0; i < steps.size(); ++i) {
            if (seen.isEmpty() || seen.last() != steps[i].stage)
                seen.append(steps[i].stage);
            else
                QVERIFY2(steps[i].percent >= steps[i - 1].percent, qPrintable(QString::number(i)));
        }
        QCOMPARE(seen, stages);
        // The final step reported must be at 100 percent.
        QCOMPARE(steps.last().percent, 100);
    }

    // dfu-util ends a redrawn bar only with the next redraw: the bar it shows is told while it
    // shows it. The stand-in waits after the bar until the test has seen it; a bar told only at
    // the end would leave it waiting until the run's bound.
    void bar_without_its_end_is_told_at_once() {
        ShortCommandBounds const bounds;
        FakeDfuUtil fake;
        fake.attach({"01"});
        // The bar starts with a carriage return and has no newline, so nothing in the output ends
        // it.
        fake.put("download_output",
                 "\rDownload\t[==========               ]  40%         2952 bytes");
        // While download_hold exists the fake waits after printing the bar. Only the callback
        // removes the key, so the download finishes early only if the bar is reported while it is
        // shown.
        fake.put("download_hold", {});
        QString const image_path = write_file(dir, "image.bin", flash_with(43, "B5"));
        QList<int> told;
        auto const on_progress = [&](DFU::Progress const& step) {
            told.append(step.percent);
            fake.remove("download_hold");
        };
        QCOMPARE(DFU::download_FW_to_device(DFU::DeviceItem{"01"}, image_path, on_progress), 0);
        QVERIFY(!told.isEmpty());
        // The first percent reported must be the 40 from the unfinished bar.
        QCOMPARE(told.first(), 40);
    }

    void read_back_without_reference_runs_nothing() {
        FakeDfuUtil fake;
        DFU::DeviceItem const unit{"01"};
        // The upload size comes from the reference's size. A missing or empty reference therefore
        // returns false before any dfu-util call is made, as the empty call list confirms.
        QVERIFY(!DFU::upload_and_compare_FW_bin(unit, dir.filePath("missing.bin"),
                                                dir.filePath("uploaded_FW.bin")));
        QVERIFY(!DFU::upload_and_compare_FW_bin(unit, write_file(dir, "empty.bin", {}),
                                                dir.filePath("uploaded_FW.bin")));
        QVERIFY(fake.calls().isEmpty());
    }

    // Files of the same content are equal. A file one byte shorter, one byte longer or with one
    // changed byte is not.
    void compares_files_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("equal");
        QTest::newRow("identical") << QByteArray("firmware") << true;
        QTest::newRow("one byte shorter") << QByteArray("firmwar") << false;
        QTest::newRow("one byte longer") << QByteArray("firmware!") << false;
        QTest::newRow("one byte differs") << QByteArray("firmwore") << false;
    }
    void compares_files() {
        QFETCH(QByteArray, second);
        QFETCH(bool, equal);
        QCOMPARE(DFU::compare_FW_bin_files(write_file(dir, "a", "firmware"),
                                           write_file(dir, "b", second)),
                 equal);
    }

    void compares_only_readable_non_empty_files() {
        QString const empty = write_file(dir, "empty", {});
        // An empty file is unequal even to itself, and a missing file likewise.
        // size_of_binary_file separates the two cases: -1 for a missing file and 0 for an empty
        // one.
        QVERIFY(!DFU::compare_FW_bin_files(empty, empty));
        QVERIFY(!DFU::compare_FW_bin_files(dir.filePath("missing"), dir.filePath("missing")));
        QCOMPARE(DFU::size_of_binary_file(dir.filePath("missing")), -1);
        QCOMPARE(DFU::size_of_binary_file(empty), 0);
    }

    void desired_firmware_is_read_once() {
        // The desired firmware is extracted from the resources first, so DFU::desired_FW_Info has
        // a file to read.
        QVERIFY(Files::extract_resources({Files::desired_FW_bin}, true));
        MessageLog log;
        Device::FW_Info const& first = DFU::desired_FW_Info();
        Device::FW_Info const& second = DFU::desired_FW_Info();
        // Both calls must return the same object and log the read only once, so the file is read
        // on the first call alone.
        QCOMPARE(&first, &second);
        QVERIFY(first.valid);
        QCOMPARE(first.revision, QString("B5"));
        QCOMPARE(log.starting_with("debug: Reading desired FW_Info from").size(), 1);
    }
};

// Runs the tests without a GUI application. The moc include is required because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(DeviceOperationsTest)
#include "tst_device_operations.moc"
