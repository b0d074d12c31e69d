// The device worker's loop, through the order of its signals, against a stand-in dfu-util.

#include "state_machines/sm_a.h"
#include "support/byte_fixtures.h"
#include "support/fake_dfu_util.h"
#include "support/message_log.h"
#include "support/worker_signal_log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// The upper bound in milliseconds for each wait on the worker; the QTRY macros return as soon as
// their condition holds, so this bound only slows a run that fails.
constexpr int patience_ms = 10000;

// A 3000-byte image whose information block at offset 428 carries the given revision, with the
// other fields left at FwBlock's defaults.
QByteArray image_of_revision(QByteArray revision) {
    FwBlock block;
    block.revision = revision;
    return placed(block.bytes(), 428, 3000);
}

} // namespace

class DeviceWorkerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The desired image's path, written once in initTestCase and used by every worker.
    QString desired_bin;

    // Intervals of 20 ms let the loop pass quickly; the worker is returned unstarted and
    // unwatched, so a test can connect its log before start() and see the first signals.
    std::unique_ptr<SM_A> make_worker(int interval_ms = 20) {
        auto worker = std::make_unique<SM_A>(dir.filePath("firmware.dfu"), desired_bin,
                                             dir.filePath("uploaded_FW.bin"), nullptr);
        worker->rescan_delay_ms = interval_ms;
        worker->poll_interval_ms = interval_ms;
        return worker;
    }

    // A good R7 unit running revision B4, while the desired image is B5.
    static void attach_good_unit(FakeDfuUtil& fake, QString serial = "3276386A3139") {
        // The OTP and flash data are set before the serial is attached, so a running worker that
        // lists the unit already finds its data.
        fake.set_otp(otp_block({{0, otp_record(43)}}));
        fake.set_flash(image_of_revision("B4"));
        fake.attach({serial});
    }

    static bool wait_until_held(FakeDfuUtil& fake) {
        QElapsedTimer timer;
        timer.start();
        while (!fake.held() && timer.elapsed() < patience_ms)
            QTest::qWait(5);
        return fake.held();
    }

private slots:
    void initTestCase() {
        // A B5 image, newer than the B4 that the good unit carries, so every good unit counts as
        // out of date.
        desired_bin = dir.filePath("firmware.bin");
        QFile file(desired_bin);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image_of_revision("B5"));
    }

    // Runs first: only the program's first pass skips the pause.
    void first_scan_is_immediate_later_ones_pause() {
        FakeDfuUtil fake;
        WorkerSignalLog log;
        // With 2000 ms intervals, the first scan comes within 1500 ms; a second one within the
        // next 500 ms would mean that the later pass was not held back.
        auto worker = make_worker(2000);
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("scanning"), 1, 1500);
        QTest::qWait(500);
        QCOMPARE(log.count("scanning"), 1);
        // The second pass has already gone through A0, A1 and NoDevConn; the pause holds it before
        // A2 emits scanning again.
        QCOMPARE(log.sequence(), QString("A0,A1,NoDevConn,A2,scanning,A0,A1,NoDevConn"));
    }

    void no_unit_and_two_units_look_alike_data() {
        QTest::addColumn<QStringList>("units");
        QTest::newRow("no unit") << QStringList{};
        QTest::newRow("two units") << QStringList{"01", "02"};
    }
    // The good unit's data is present, so only the number of listed serials, zero or two, can keep
    // the worker from reading it.
    void no_unit_and_two_units_look_alike() {
        QFETCH(QStringList, units);
        FakeDfuUtil fake;
        attach_good_unit(fake);
        fake.attach(units);
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.count("scanning") >= 3, patience_ms);
        QString const pass = "A0,A1,NoDevConn,A2,scanning";
        // Three identical passes in a row show that the worker neither reads nor connects while it
        // sees zero or two units.
        QVERIFY(log.sequence().startsWith(pass + "," + pass + "," + pass));
        QCOMPARE(log.count("readingInfo"), 0);
        QCOMPARE(log.count("DevConn"), 0);
    }

    // The unit is attached only after two empty scans, so the read comes from a change in the
    // listing.
    void unit_plugged_in_is_read_once() {
        FakeDfuUtil fake;
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.count("scanning") >= 2, patience_ms);
        attach_good_unit(fake);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        // The pass that first sees the unit reads it, emits NoDevConn before DevConn, and then
        // enters A4 to poll.
        QVERIFY(log.sequence().contains("A2,scanning,readingInfo,NoDevConn,DevConn,A4"));
        QVERIFY(worker->device_info.valid);
        QCOMPARE(worker->device_info.FW_revision, QString("B4"));
        QCOMPARE(worker->current_serial, QString("3276386A3139"));

        // Once connected, each poll goes A4, A2, scanning and back to A4 without reading again, so
        // readingInfo and DevConn stay at one.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("A4") >= 4, patience_ms);
        QVERIFY(log.sequence().contains("A4,A2,scanning,A4,A2,scanning,A4"));
        QCOMPARE(log.count("readingInfo"), 1);
        QCOMPARE(log.count("DevConn"), 1);
    }

    void faulty_unit_is_reported_once() {
        FakeDfuUtil fake;
        attach_good_unit(fake);
        // The OTP read exits with 74 and this message, which the worker reports as a DeviceError
        // carrying the text verbatim.
        fake.set_exit("otp_exit", 74, "Cannot open DFU device\n");
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DeviceError:Cannot open DFU device\n"), 1,
                                  patience_ms);
        // Counts the listing calls so far, then waits for three more: the worker goes on listing
        // while it waits in A7, yet reports the error only once.
        int const listings = fake.calls().filter("-l").size();
        QTRY_VERIFY_WITH_TIMEOUT(fake.calls().filter("-l").size() >= listings + 3, patience_ms);
        QCOMPARE(log.sequence().count("DeviceError"), 1);
        QCOMPARE(log.count("DevConn"), 0);
        QVERIFY(log.sequence().contains("DeviceError:Cannot open DFU device\n,A7,scanning"));
        QVERIFY(!worker->device_info.valid);

        fake.attach({"3276386A3139", "0672FF485550"}); // a second unit ends the wait
        // Leaving A7 starts a fresh pass from A0 that finds no single unit.
        QTRY_VERIFY_WITH_TIMEOUT(log.sequence().contains("A7,scanning,A0,A1,NoDevConn"),
                                 patience_ms);
    }

    // After Download the unit is dropped and found again through a full pass, so the second
    // DevConn carries the B5 that was written, and the command goes back to None.
    void download_is_followed_by_a_fresh_read() {
        FakeDfuUtil fake;
        attach_good_unit(fake);
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        worker->set_command(SM_A::Download);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 2, patience_ms);
        QVERIFY(log.sequence().contains(
            "A4,A5,FwDownloading,FwDownloaded,A0,A1,NoDevConn,A2,scanning,readingInfo,NoDevConn,"
            "DevConn"));
        QCOMPARE(fake.flash(), image_of_revision("B5"));
        // Exactly one download call, naming the desired .bin file.
        QCOMPARE(fake.calls().filter(" -D " + desired_bin).size(), 1);
        QCOMPARE(worker->device_info.FW_revision, QString("B5"));
        QCOMPARE(worker->get_command(), SM_A::None);
    }

    void read_back_keeps_the_unit_data() {
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("matches") << image_of_revision("B5") << "FwUploadedMatches";
        QTest::newRow("differs") << image_of_revision("B4") << "FwUploadedDiffers";
    }
    // A read-back keeps the unit connected: after the outcome the loop goes back to scanning and
    // polling without a second readingInfo.
    void read_back_keeps_the_unit() {
        QFETCH(QByteArray, flash);
        QFETCH(QString, outcome);
        FakeDfuUtil fake;
        attach_good_unit(fake);
        fake.set_flash(flash);
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        worker->set_command(SM_A::UploadAndVerify);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(outcome), 1, patience_ms);
        QVERIFY(log.sequence().contains("A4,A6,FwUploading," + outcome + ",A2,scanning"));
        int const polls = log.count("A4");
        // Two further polls after the outcome show that the unit is still connected.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("A4") >= polls + 2, patience_ms);
        QCOMPARE(log.count("readingInfo"), 1);
    }

    void later_command_overwrites_a_pending_one() {
        FakeDfuUtil fake;
        attach_good_unit(fake);
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        fake.hold();
        QVERIFY(wait_until_held(fake));
        worker->set_command(SM_A::Download);
        worker->set_command(SM_A::UploadAndVerify);
        fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("FwUploading"), 1, patience_ms);
        QCOMPARE(log.count("FwDownloading"), 0);
    }

    // A click for one unit never reaches a unit that nobody has judged.
    void pending_command_is_dropped_with_its_unit_data() {
        // An empty reported value means that no outcome signal is checked for that row.
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("units_meanwhile");
        QTest::addColumn<QString>("reported");
        QTest::newRow("download, unit unplugged") << int(SM_A::Download) << QStringList{} << "";
        QTest::newRow("download, unit replaced")
            << int(SM_A::Download) << QStringList{"0672FF485550"} << "";
        QTest::newRow("download, second unit")
            << int(SM_A::Download) << QStringList{"3276386A3139", "0672FF485550"} << "";
        QTest::newRow("verification, unit unplugged")
            << int(SM_A::UploadAndVerify) << QStringList{} << "FwUploadedDiffers";
    }
    // With a run held, the command is set and the listing is changed before release, so the next
    // pass no longer sees the unit the command was meant for; the command must be dropped with no
    // -D call and the slot back at None.
    void pending_command_is_dropped_with_its_unit() {
        QFETCH(int, command);
        QFETCH(QStringList, units_meanwhile);
        QFETCH(QString, reported);
        FakeDfuUtil fake;
        attach_good_unit(fake);
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("DevConn"), 1, patience_ms);
        fake.hold();
        QVERIFY(wait_until_held(fake));
        worker->set_command(SM_A::Command(command));
        fake.attach(units_meanwhile);
        fake.release();
        // The first DevConn comes after two NoDevConn (one at A1, one while reading), so a third
        // one means a pass made after the listing changed.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("NoDevConn") >= 3, patience_ms);
        attach_good_unit(fake);
        // Restoring the good unit and waiting for three polls gives a kept command time to show
        // up.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("A4") >= 3, patience_ms);

        QCOMPARE(log.count("FwDownloading") + log.count("FwUploading"), 0);
        QCOMPARE(fake.calls().filter(" -D ").size(), 0);
        QCOMPARE(worker->get_command(), SM_A::None);
        if (!reported.isEmpty())
            QCOMPARE(log.count(reported), 1);
    }

    void stop_ends_the_loop_data() {
        QTest::addColumn<bool>("faulty");
        QTest::newRow("while polling a good unit") << false;
        QTest::newRow("while waiting out a faulty unit") << true;
    }
    // With 100 ms intervals, the worker is stopped either while polling in A4 or while waiting in
    // A7 after a failed OTP read; it must report stopping at once and finish within patience_ms.
    void stop_ends_the_loop() {
        QFETCH(bool, faulty);
        FakeDfuUtil fake;
        attach_good_unit(fake);
        if (faulty)
            fake.set_exit("otp_exit", 74);
        WorkerSignalLog log;
        auto worker = make_worker(100);
        log.watch(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.count(faulty ? "A7" : "A4"), 1, patience_ms);
        worker->do_stop();
        QVERIFY(worker->is_stopping());
        QVERIFY(worker->wait(patience_ms));
    }

    // The MessageLog is made first, so it outlives the worker and catches the messages written
    // while the worker is destroyed.
    void debug_output_shows_polling_once_per_event() {
        MessageLog messages;
        FakeDfuUtil fake;
        WorkerSignalLog log;
        auto worker = make_worker();
        log.watch(*worker);
        worker->enable_debug_output();
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.count("scanning") >= 3, patience_ms);
        attach_good_unit(fake);
        QTRY_VERIFY_WITH_TIMEOUT(log.count("A4") >= 3, patience_ms);
        // Destroys the worker here, so its destructor's message is logged before the checks.
        worker.reset();

        // Each debug line appears once and in this order, although the loop emitted scanning,
        // NoDevConn and A4 many times.
        QCOMPARE(messages.starting_with("debug: SM_A: /sig_"),
                 QStringList({"debug: SM_A: /sig_NoDevConn", "debug: SM_A: /sig_readingInfo",
                              "debug: SM_A: /sig_NoDevConn", "debug: SM_A: /sig_DevConn",
                              "debug: SM_A: /sig_scanning"}));
        QVERIFY(messages.contains(
            "info: SM_A: Adding connections to show debug output (state transitions)"));
        QVERIFY(messages.contains("debug: SM_A: Waiting in dtor"));
    }
};

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(DeviceWorkerTest)
#include "tst_device_worker.moc"
