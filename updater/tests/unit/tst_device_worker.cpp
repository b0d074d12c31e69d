// The device worker's loop, through the order of its signals, against a stand-in dfu-util.

#include "state_machines/sm_a.h"
#include "support/byte_fixtures.h"
#include "support/fake_dfu_util.h"
#include "support/message_log.h"
#include "support/worker_rig.h"
#include "support/worker_signal_log.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace fixtures;

namespace {

// Upper bound, in milliseconds, on each polling wait in this file: a condition still false after
// it fails its check instead of hanging the run.
constexpr int patience_ms = 10000;
// Serial of the unit that attach_good_unit attaches by default; commands name it, and
// verify_every_run_names_the_unit expects it in every dfu-util run that is not a listing.
QString const good_serial = QStringLiteral("3276386A3139");

// Uses the same 43 that attach_good_unit writes into the OTP record, so images of two revisions
// differ only in their revision; download_is_followed_by_a_fresh_read compares the fake's flash
// with the image of "B5".
QByteArray image_of_revision(QByteArray const& revision) {
    return flash_image(43, revision);
}

} // namespace

// Each slot builds its own Rig, and with it a fresh fake dfu-util and signal log, so no unit,
// fault or signal carries over from one test to the next; the checks read the log as a list of
// signal names or as one comma-joined sequence.
class DeviceWorkerTest : public QObject {
    Q_OBJECT

    using Rig = WorkerRig;

    // Debug output is switched on before start so its connections exist for the worker's very
    // first signals; the default 20 ms interval keeps passes short.
    void start(Rig& rig, int interval_ms = 20, bool debug_output = false) {
        SM_A& worker = rig.make_worker(interval_ms);
        if (debug_output)
            worker.enable_debug_output();
        worker.start();
    }

    // A good R7 unit running revision B4, while the desired image is B5.
    static void attach_good_unit(FakeDfuUtil& fake, QString serial = good_serial) {
        // OTP and flash are set before attach, so a worker that is already scanning never lists
        // the unit while its data is still the previous one.
        fake.set_otp(otp_block({{0, otp_record(43)}}));
        fake.set_flash(image_of_revision("B4"));
        fake.attach({serial});
    }

    // A good unit connected and read; the worker's next scan then waits until released.
    void start_with_unit_and_hold_next_scan(Rig& rig) {
        // The unit is attached before start so the first pass reads it; hold is asked for only
        // after DevConn, and wait_until_held returns once the worker is blocked inside a fake run,
        // so commands given afterwards arrive while a scan is under way.
        attach_good_unit(rig.fake);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.fake.hold();
        QVERIFY(wait_until_held(rig.fake));
    }

    // Every dfu-util run but the listing selects the unit by its serial number.
    static void verify_every_run_names_the_unit(FakeDfuUtil const& fake) {
        // Listings end in " -l"; every other run must select the unit, and the trailing space
        // keeps a longer serial that merely begins with good_serial from passing.
        for (QString const& call : fake.calls())
            if (!call.endsWith(" -l"))
                QVERIFY2(call.contains("-d 0483 -S " + good_serial + " "), qPrintable(call));
    }

    // Polls every 5 ms with qWait, which also runs the event loop so queued signals keep reaching
    // the log; returns false if the fake is still not held after patience_ms.
    static bool wait_until_held(FakeDfuUtil& fake) {
        QElapsedTimer timer;
        timer.start();
        while (!fake.held() && timer.elapsed() < patience_ms)
            QTest::qWait(5);
        return fake.held();
    }

private slots:
    // Runs first: only the program's first pass skips the pause.
    void first_scan_is_immediate_later_ones_pause() {
        // With a 2000 ms interval, a first "scanning" inside 1500 ms shows the first pass did not
        // pause, and no second one 500 ms later shows the next pass did.
        Rig rig;
        start(rig, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("scanning"), 1, 1500);
        QTest::qWait(500);
        QCOMPARE(rig.log.count("scanning"), 1);
        // The second pass's A0,A1,NoDevConn are logged while its A2,scanning are not, so the pause
        // sits between NoDevConn and A2.
        QCOMPARE(rig.log.sequence(), QString("A0,A1,NoDevConn,A2,scanning,A0,A1,NoDevConn"));
    }

    // Two units are no unit to use; the only difference is that they are reported, once.
    void no_unit_and_two_units_look_alike_data() {
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("reported");
        QTest::newRow("no unit") << QStringList{} << 0;
        QTest::newRow("two units") << QStringList{"01", "02"} << 1;
    }
    void no_unit_and_two_units_look_alike() {
        QFETCH(QStringList, units);
        QFETCH(int, reported);
        Rig rig;
        attach_good_unit(rig.fake);
        // This attach replaces the list holding the good unit: the "no unit" row leaves nothing
        // listed although OTP and flash stay set.
        rig.fake.attach(units);
        start(rig);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("scanning") >= 3, patience_ms);
        QString const pass = "A0,A1,NoDevConn,A2,scanning";
        QStringList passes = rig.log.names();
        // removeAll returns how many reports it took out, so the row's count is checked and the
        // remaining names then hold only plain passes.
        QCOMPARE(passes.removeAll("UnitProblem:1"), reported);
        // Three identical passes in a row show that neither case reads a unit or leaves the scan
        // loop.
        QVERIFY(passes.join(',').startsWith(pass + "," + pass + "," + pass));
        QCOMPARE(rig.log.count("readingInfo"), 0);
        QCOMPARE(rig.log.count("DevConn"), 0);
    }

    void unit_plugged_in_is_read_once() {
        Rig rig;
        start(rig);
        // Two scans with nothing attached come first, so the unit is found by a later pass, not by
        // the immediate first one.
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("scanning") >= 2, patience_ms);
        attach_good_unit(rig.fake);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        QVERIFY(rig.log.sequence().contains("A2,scanning,readingInfo,NoDevConn,DevConn,A4"));
        QVERIFY(rig.log.last_unit().valid);
        QCOMPARE(rig.log.last_unit().FW_revision, QString("B4"));
        QCOMPARE(rig.log.last_serial(), good_serial);

        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("A4") >= 4, patience_ms);
        // Once connected, each poll shows as A4,A2,scanning without readingInfo: the unit is
        // listed again but its data is not read again, which the counts below confirm.
        QVERIFY(rig.log.sequence().contains("A4,A2,scanning,A4,A2,scanning,A4"));
        QCOMPARE(rig.log.count("readingInfo"), 1);
        QCOMPARE(rig.log.count("DevConn"), 1);
    }

    void faulty_unit_is_reported_once() {
        Rig rig;
        attach_good_unit(rig.fake);
        // Exit 74 with this text for the OTP read; the DeviceError name carries that text
        // verbatim, trailing newline included.
        rig.fake.set_exit("otp_exit", 74, "Cannot open DFU device\n");
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DeviceError:Cannot open DFU device\n"), 1,
                                  patience_ms);
        // Listings counted after the error; three more with the error still reported once show
        // that a unit that stays faulty is not reported again.
        int const listings = rig.fake.calls().filter("-l").size();
        QTRY_VERIFY_WITH_TIMEOUT(rig.fake.calls().filter("-l").size() >= listings + 3, patience_ms);
        QCOMPARE(rig.log.sequence().count("DeviceError"), 1);
        QCOMPARE(rig.log.count("DevConn"), 0);
        // After the error the worker goes to A7 and keeps scanning instead of returning to A0.
        QVERIFY(rig.log.sequence().contains("DeviceError:Cannot open DFU device\n,A7,scanning"));
        QVERIFY(!rig.worker->device_info.valid);

        // Until the listing changes the worker stays at A7; any new listing ends it, and the pass
        // starts again at A0.
        rig.fake.attach({"3276386A3139", "0672FF485550"}); // a second unit ends the wait
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.sequence().contains("A7,scanning,A0,A1,NoDevConn"),
                                 patience_ms);
    }

    // What keeps a unit from being used is reported once when it appears and once when it is
    // gone, before the unit that is then attached is reported.
    void problems_are_reported_once_per_change_data() {
        // Each row pairs a UnitProblem code with what causes it: units listed, the OTP read's exit
        // code and text the listing writes to stderr.
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("otp_exit");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("list_stderr");
        QTest::newRow("two units") << QStringList{"01", "02"} << 0 << "UnitProblem:1"
                                   << "";
        QTest::newRow("no access")
            << QStringList{} << 0 << "UnitProblem:2"
            << "dfu-util: Cannot open DFU device 0483:df11 found on devnum 5 "
               "(LIBUSB_ERROR_ACCESS)\n";
        QTest::newRow("unreadable unit") << QStringList{"01"} << 74 << "UnitProblem:3"
                                         << "";
    }
    void problems_are_reported_once_per_change() {
        QFETCH(QStringList, units);
        QFETCH(int, otp_exit);
        QFETCH(QString, problem);
        QFETCH(QString, list_stderr);
        Rig rig;
        attach_good_unit(rig.fake);
        rig.fake.attach(units);
        rig.fake.set_exit("otp_exit", otp_exit);
        rig.fake.set_list_stderr(list_stderr);
        start(rig);
        // Four listings give the worker several passes to repeat a report, yet the problem must
        // appear only once.
        QTRY_VERIFY_WITH_TIMEOUT(rig.fake.calls().filter(" -l").size() >= 4, patience_ms);
        QCOMPARE(rig.log.count(problem), 1);

        // The faults are cleared before the units are detached, so the listing after that shows no
        // unit and no fault, which is reported as UnitProblem:0.
        rig.fake.set_exit("otp_exit", 0);
        rig.fake.set_list_stderr({});
        rig.fake.attach({});
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("UnitProblem:0") == 1, patience_ms);
        // A unit under a new serial; its arrival must not add a second UnitProblem:0, which the
        // count below checks.
        attach_good_unit(rig.fake, "03");
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        QCOMPARE(rig.log.count("UnitProblem:0"), 1);
        QStringList const names = rig.log.names();
        // The problem report comes before its clearing, not only the right number of each.
        QVERIFY(names.indexOf(problem) < names.indexOf("UnitProblem:0"));
    }

    void good_unit_reports_no_problem() {
        Rig rig;
        attach_good_unit(rig.fake);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        // Not even UnitProblem:0 is sent when no problem came before it.
        QVERIFY(!rig.log.sequence().contains("UnitProblem"));
    }

    void failed_write_is_reported_with_its_exit_code() {
        Rig rig;
        attach_good_unit(rig.fake);
        // The download run fails with 74; the OTP and flash reads still succeed.
        rig.fake.set_exit("download_exit", 74);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.worker->set_command(SM_A::Download, good_serial);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 2, patience_ms);
        // A failed write still emits FwDownloaded after FwDownloadFailed with the exit code, and
        // the worker then starts a new pass at A0, which is why DevConn reaches 2.
        QVERIFY2(rig.log.sequence().contains(
                     "FwDownloading,FwDownloadFailed:74,FwDownloaded,A0,A1,NoDevConn"),
                 qPrintable(rig.log.sequence()));
    }

    void download_is_followed_by_a_fresh_read() {
        Rig rig;
        attach_good_unit(rig.fake);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.worker->set_command(SM_A::Download, good_serial);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 2, patience_ms);
        // After a write the worker goes back to A0 and reads the unit from scratch instead of
        // resuming its polls.
        QVERIFY(rig.log.sequence().contains(
            "A4,A5,FwDownloading,FwDownloaded,A0,A1,NoDevConn,A2,scanning,readingInfo,NoDevConn,"
            "DevConn"));
        QCOMPARE(rig.fake.flash(), image_of_revision("B5"));
        // Exactly one run writes the desired file, and get_command back at None shows the command
        // was used up.
        QCOMPARE(rig.fake.calls().filter(" -D " + rig.desired_bin).size(), 1);
        verify_every_run_names_the_unit(rig.fake);
        QCOMPARE(rig.log.last_unit().FW_revision, QString("B5"));
        QCOMPARE(rig.worker->get_command(), SM_A::None);
    }

    // A written unit restarts and is back within seconds: it is looked for at the restart's own
    // pace, here against rescans ten seconds apart, and read as soon as it is back.
    void restarted_unit_is_read_as_soon_as_it_is_back() {
        Rig rig;
        attach_good_unit(rig.fake);
        SM_A& worker = rig.make_worker(10000);
        // Set after make_worker and before start: rescans after a write follow restart_rescan_ms,
        // not the 10 s interval.
        worker.restart_rescan_ms = 20;
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("A4"), 1, patience_ms);
        QElapsedTimer clock;
        clock.start();
        worker.set_command(SM_A::Download, good_serial);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 2, patience_ms);
        // DevConn a second time in under 5 s can only come from rescans at restart_rescan_ms,
        // since the next regular pass is 10 s away.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The test stops the worker itself and wait checks that its loop ends within patience_ms.
        worker.do_stop();
        QVERIFY(worker.wait(patience_ms));
    }

    void read_back_keeps_the_unit_data() {
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<QString>("outcome");
        // The fake's flash equals the desired image in one row and differs from it in the other;
        // the read-back compares the two.
        QTest::newRow("matches") << image_of_revision("B5") << "FwUploadedMatches";
        QTest::newRow("differs") << image_of_revision("B4") << "FwUploadedDiffers";
    }
    void read_back_keeps_the_unit() {
        QFETCH(QByteArray, flash);
        QFETCH(QString, outcome);
        Rig rig;
        attach_good_unit(rig.fake);
        rig.fake.set_flash(flash);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.worker->set_command(SM_A::UploadAndVerify, good_serial);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(outcome), 1, patience_ms);
        // After a read-back the worker goes straight to A2,scanning, not to A0: the unit is kept,
        // not read afresh as after a write.
        QVERIFY(rig.log.sequence().contains("A4,A6,FwUploading," + outcome + ",A2,scanning"));
        int const polls = rig.log.count("A4");
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("A4") >= polls + 2, patience_ms);
        // Two more polls and still one readingInfo confirm that no fresh read followed the
        // read-back.
        QCOMPARE(rig.log.count("readingInfo"), 1);
        verify_every_run_names_the_unit(rig.fake);
    }

    // One given for another unit than the attached one is dropped, and the attached unit is
    // reported afresh after the drop, so that whoever gave it judges that unit.
    void command_for_another_unit_is_dropped_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("reported");
        QTest::newRow("download") << int(SM_A::Download) << "";
        // A verification for another unit still reports FwUploadedDiffers before being dropped; a
        // download reports nothing.
        QTest::newRow("verification") << int(SM_A::UploadAndVerify) << "FwUploadedDiffers,";
    }
    void command_for_another_unit_is_dropped() {
        QFETCH(int, command);
        QFETCH(QString, reported);
        Rig rig;
        attach_good_unit(rig.fake);
        start(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.worker->set_command(SM_A::Command(command), "0672FF485550");
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 2, patience_ms);
        // The drop sends the worker back to A0 for a full read of the attached unit, which gives
        // the second DevConn.
        QVERIFY2(rig.log.sequence().contains("A4," + reported +
                                             "A0,A1,NoDevConn,A2,scanning,readingInfo,NoDevConn,"
                                             "DevConn"),
                 qPrintable(rig.log.sequence()));
        // Neither transfer started, and the dropped command was cleared.
        QCOMPARE(rig.log.count("FwDownloading") + rig.log.count("FwUploading"), 0);
        QCOMPARE(rig.worker->get_command(), SM_A::None);
    }

    // A click acts at once: the command ends the pause between two polls, here ten seconds.
    void command_ends_the_poll_pause_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("started");
        QTest::newRow("write") << int(SM_A::Download) << "FwDownloading";
        QTest::newRow("read-back") << int(SM_A::UploadAndVerify) << "FwUploading";
    }
    void command_ends_the_poll_pause() {
        QFETCH(int, command);
        QFETCH(QString, started);
        Rig rig;
        attach_good_unit(rig.fake);
        // A 10 s interval: the first A4 starts a pause that would outlast the 5 s limit below if
        // the command did not end it.
        start(rig, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("A4"), 1, patience_ms);
        QElapsedTimer clock;
        clock.start();
        rig.worker->set_command(SM_A::Command(command), good_serial);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(started), 1, patience_ms);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Stopped here so the test does not wait out the remaining pause when the Rig is
        // destroyed.
        rig.worker->do_stop();
        QVERIFY(rig.worker->wait(patience_ms));
    }

    void later_command_overwrites_a_pending_one() {
        Rig rig;
        start_with_unit_and_hold_next_scan(rig);
        // A failed QVERIFY inside the helper returns only from the helper, so the test checks for
        // that failure before going on.
        if (QTest::currentTestFailed())
            return;
        rig.worker->set_command(SM_A::Download, good_serial);
        // Both commands land while the worker is blocked in its held scan; only the later one is
        // acted on once it is released.
        rig.worker->set_command(SM_A::UploadAndVerify, good_serial);
        rig.fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("FwUploading"), 1, patience_ms);
        QCOMPARE(rig.log.count("FwDownloading"), 0);
    }

    // A click for one unit never reaches a unit that nobody has judged.
    void pending_command_is_dropped_with_its_unit_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("units_meanwhile");
        QTest::addColumn<QString>("reported");
        // Each row changes the units while the command waits: unplugged, replaced by another
        // serial, or joined by a second unit.
        QTest::newRow("download, unit unplugged") << int(SM_A::Download) << QStringList{} << "";
        QTest::newRow("download, unit replaced")
            << int(SM_A::Download) << QStringList{"0672FF485550"} << "";
        QTest::newRow("download, second unit")
            << int(SM_A::Download) << QStringList{"3276386A3139", "0672FF485550"} << "";
        QTest::newRow("verification, unit unplugged")
            << int(SM_A::UploadAndVerify) << QStringList{} << "FwUploadedDiffers";
    }
    void pending_command_is_dropped_with_its_unit() {
        QFETCH(int, command);
        QFETCH(QStringList, units_meanwhile);
        QFETCH(QString, reported);
        Rig rig;
        start_with_unit_and_hold_next_scan(rig);
        if (QTest::currentTestFailed())
            return;
        rig.worker->set_command(SM_A::Command(command), good_serial);
        // Changed while the fake is still held, so the scan the command waits for already sees the
        // new units.
        rig.fake.attach(units_meanwhile);
        rig.fake.release();
        // The first pass with the good unit already logged two NoDevConn; a third means at least
        // one new pass has begun since the release.
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("NoDevConn") >= 3, patience_ms);
        // The good unit is attached again, and three polls give a dropped command any chance to
        // run on it.
        attach_good_unit(rig.fake);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("A4") >= 3, patience_ms);

        QCOMPARE(rig.log.count("FwDownloading") + rig.log.count("FwUploading"), 0);
        QCOMPARE(rig.fake.calls().filter(" -D ").size(), 0);
        QCOMPARE(rig.worker->get_command(), SM_A::None);
        // A verification reports FwUploadedDiffers once even though no read-back ran; a download
        // reports nothing.
        if (!reported.isEmpty())
            QCOMPARE(rig.log.count(reported), 1);
    }

    // Q, Escape or a signal while the worker makes its last check before a write or read-back:
    // nothing is erased or read after the stop was asked for.
    void stop_before_a_transfer_starts_none_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("write") << int(SM_A::Download);
        QTest::newRow("read-back") << int(SM_A::UploadAndVerify);
    }
    void stop_before_a_transfer_starts_none() {
        QFETCH(int, command);
        Rig rig;
        attach_good_unit(rig.fake);
        // A 300 ms interval leaves time to place the second hold before the pause ends on its own.
        start(rig, 300);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("DevConn"), 1, patience_ms);
        rig.fake.hold();
        QVERIFY(wait_until_held(rig.fake));
        // Polls so far; the held scan adds one more once released.
        int const polls = rig.log.count("A4");
        rig.fake.release();
        // The scan ended and the worker pauses between polls. The command ends the pause, and
        // the unit is listed once more just before the transfer: that listing waits.
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count("A4"), polls + 1, patience_ms);
        rig.fake.hold();
        rig.worker->set_command(SM_A::Command(command), good_serial);
        QVERIFY(wait_until_held(rig.fake));
        QVERIFY(!rig.worker->request_stop()); // nothing runs yet
        rig.fake.release();

        // No do_stop is called here: the loop ends on the stop asked for while the listing was
        // held.
        QVERIFY(rig.worker->wait(patience_ms));
        QCOMPARE(rig.log.count("FwDownloading") + rig.log.count("FwUploading"), 0);
        // The pattern catches any write and a read-back into uploaded_FW.bin; the OTP and info
        // reads of earlier passes do not match it.
        QVERIFY2(rig.fake.calls()
                     .filter(QRegularExpression(" -D | -U \\S+/uploaded_FW\\.bin"))
                     .isEmpty(),
                 qPrintable(rig.fake.calls().join('\n') + rig.log.sequence()));
    }

    void stop_ends_the_loop_data() {
        QTest::addColumn<bool>("faulty");
        QTest::newRow("while polling a good unit") << false;
        QTest::newRow("while waiting out a faulty unit") << true;
    }
    void stop_ends_the_loop() {
        QFETCH(bool, faulty);
        Rig rig;
        attach_good_unit(rig.fake);
        if (faulty)
            rig.fake.set_exit("otp_exit", 74);
        start(rig, 100);
        // The faulty case waits at A7, the good one polls at A4; the stop is asked for only once
        // the worker is there.
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(faulty ? "A7" : "A4"), 1, patience_ms);
        rig.worker->do_stop();
        // is_stopping is true as soon as do_stop returns, before the loop has ended.
        QVERIFY(rig.worker->is_stopping());
        QVERIFY(rig.worker->wait(patience_ms));
    }

    void debug_output_shows_polling_once_per_event() {
        // Declared before the Rig, so it is in place before the worker starts and still collects
        // while the worker is destroyed.
        MessageLog messages;
        Rig rig;
        start(rig, 20, true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("scanning") >= 3, patience_ms);
        attach_good_unit(rig.fake);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("A4") >= 3, patience_ms);
        // Destroying the worker here is what emits the "Waiting in dtor" message checked below.
        rig.worker.reset();

        // Three empty passes and at least three polls give only these five lines: a pass that
        // repeats the one before prints no signal line.
        QCOMPARE(messages.starting_with("debug: SM_A: /sig_"),
                 QStringList({"debug: SM_A: /sig_NoDevConn", "debug: SM_A: /sig_readingInfo",
                              "debug: SM_A: /sig_NoDevConn", "debug: SM_A: /sig_DevConn",
                              "debug: SM_A: /sig_scanning"}));
        QVERIFY(messages.contains(
            "info: SM_A: Adding connections to show debug output (state transitions)"));
        QVERIFY(messages.contains("debug: SM_A: Waiting in dtor"));
    }
};

// A QCoreApplication main, so the tests run without a display.
QTEST_GUILESS_MAIN(DeviceWorkerTest)
#include "tst_device_worker.moc"
