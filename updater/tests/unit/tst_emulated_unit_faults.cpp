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
#include <vector>

namespace {

constexpr int ex_ioerr = 74;
constexpr int image_size = 7380;
constexpr int patience_ms = 30000;

struct Run {
    int exit_code = -1;
    QString output;
    QString errors;
    qint64 elapsed_ms = 0;

    int found_lines() const {
        return output.split('\n').filter(QRegularExpression("^Found DFU: ")).size();
    }
};

Run run(QStringList const& args, EmulatedUnit const& unit) {
    QProcess process;
    process.setProcessEnvironment(unit.environment());
    QElapsedTimer timer;
    timer.start();
    process.start(SYSTEM_DFU_UTIL, args);
    bool const finished = process.waitForFinished(patience_ms);
    Run result;
    result.elapsed_ms = timer.elapsed();
    result.exit_code =
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QStringList program_args(DFU::CmdID id, QStringList const& extra = {}) {
    return DFU::commands.at(id).args + extra;
}

QStringList read_back_args(QString const& file) {
    return program_args(DFU::upload_FW,
                        {"-s", QString("0x08000000:%1").arg(image_size), "-U", file});
}

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QByteArray read_file(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class EmulatedUnitFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    QByteArray const flash = pattern(image_size);

    QString fresh_path(QString const& name) {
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

private slots:
    void slow_unit_answers_every_request_late() {
        EmulatedUnit unit;
        Run const quick = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);
        unit.delay_transfers(200);
        Run const slow = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);

        QCOMPARE(slow.exit_code, 0);
        QCOMPARE(read_file(files.filePath("otp.bin")).size(), 512);
        QVERIFY2(slow.elapsed_ms >= quick.elapsed_ms + 3 * 200, qPrintable(slow.output));
    }

    void short_upload_block_ends_the_read_back_successfully() {
        EmulatedUnit unit;
        unit.set_flash(flash);
        unit.shorten_uploads_after(1);
        QString const output = fresh_path("read_back.bin");

        Run const read_back = run(read_back_args(output), unit);

        QCOMPARE(read_back.exit_code, 0);
        QCOMPARE(read_file(output), flash.left(2048 + 1024));
        QVERIFY(unit.events().contains("read 0x08000800 1024 short"));
    }

    void unplug_when_opened_hides_the_unit_from_then_on() {
        EmulatedUnit unit;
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

        QCOMPARE(listing.exit_code, 0);
        QCOMPARE(listing.found_lines(), 0);
        QRegularExpression const refusal(
            "^dfu-util: Cannot open DFU device 0483:df11 found on devnum \\d+ "
            "\\(LIBUSB_ERROR_ACCESS\\)$",
            QRegularExpression::MultilineOption);
        QVERIFY2(refusal.match(listing.errors).hasMatch(), qPrintable(listing.errors));

        unit.clear_faults();
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
    }

    // The program's own scan, with the carried dfu-util, tells that a unit may not be opened.
    void refused_open_is_seen_by_the_scan() {
        QVERIFY(QFile::exists(CARRIED_DFU_UTIL));
        EmulatedUnit unit;
        unit.refuse_open();
        unit.apply_to_this_process();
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
        unit.unplug_during_upload(0, 2);

        Run const info = run(program_args(DFU::upload_FW_info, {fresh_path("info.bin")}), unit);
        QCOMPARE(info.exit_code, 0);
        QVERIFY(unit.unplug_pending());
        Run const otp = run(program_args(DFU::upload_OTP, {fresh_path("otp.bin")}), unit);

        QCOMPARE(otp.exit_code, ex_ioerr);
        QCOMPARE(read_file(files.filePath("otp.bin")), QByteArray());
        QVERIFY(!unit.unplug_pending());
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
    }

    void unplug_during_upload_after_blocks_leaves_them_in_the_file() {
        EmulatedUnit unit;
        unit.set_flash(flash);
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
        unit.unplug_during_download(1);
        QString const image = image_file();

        Run const write = run(program_args(DFU::download_FW, {image}), unit);

        QCOMPARE(write.exit_code, ex_ioerr);
        QByteArray const written = read_file(image);
        QCOMPARE(unit.flash().left(image_size),
                 written.left(2048) + QByteArray(image_size - 2048, '\xFF'));
        QVERIFY(unit.events().filter("leave").isEmpty());
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 0);
    }

    void held_run_waits_at_its_end_until_it_may_pass() {
        EmulatedUnit unit;
        unit.hold();
        QProcess listing;
        listing.setProcessEnvironment(unit.environment());
        listing.start(SYSTEM_DFU_UTIL, program_args(DFU::list));
        QTRY_COMPARE_WITH_TIMEOUT(unit.held_run(), listing.processId(), patience_ms);
        QVERIFY(!listing.waitForFinished(300));

        unit.pass(listing.processId());
        QVERIFY(listing.waitForFinished(patience_ms));
        QCOMPARE(QString::fromLocal8Bit(listing.readAllStandardOutput()).count("Found DFU: "), 4);
        QCOMPARE(unit.held_run(), 0);
        QCOMPARE(unit.runs(), 1);

        unit.release();
        QCOMPARE(run(program_args(DFU::list), unit).found_lines(), 4);
        QCOMPARE(unit.runs(), 2);
    }

    // Each run counts itself under the bus's lock: none of the count is lost.
    void runs_started_at_once_are_all_counted() {
        EmulatedUnit unit;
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
};

QTEST_GUILESS_MAIN(EmulatedUnitFaultsTest)
#include "tst_emulated_unit_faults.moc"
