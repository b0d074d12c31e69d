// The fault matrix, faults of the unit and of its cable: the whole program as a separate process,
// with its carried dfu-util, against the emulated unit; one row per fault, each a process of its
// own. Every row checks what the user sees while the fault lasts, that the program goes on
// working once it is gone (the unit is judged again and can be upgraded and verified), that no
// write reaches a unit the user did not click for after the program judged it, that "Done" is
// only shown over a read-back equal to the carried image, and that the program ends in order.
// docs/fault_matrix.md lists the rows and what the program did.

#include "support/fault_matrix.h"

#include <QtTest>

using namespace matrix;

namespace {

QString const other_serial = "0672FF485550";

// Where the unit is pulled from the bus.
enum class Unplug {
    when_listed,
    during_otp_read,
    during_information_read,
    during_write,
    during_read_back
};

void arm(EmulatedUnit& unit, Unplug moment) {
    switch (moment) {
    case Unplug::when_listed:
        unit.unplug_when_opened(); // the first run that opens the unit is the first listing
        break;
    case Unplug::during_otp_read:
        unit.unplug_during_upload(0, 2);
        break;
    case Unplug::during_information_read:
        unit.unplug_during_upload(0, 0); // the first flash read is the information read
        break;
    case Unplug::during_write:
        unit.unplug_during_download(1);
        break;
    case Unplug::during_read_back:
        unit.unplug_during_upload(1, 0); // the information read is a single block
        break;
    }
}

// What the user sees once the unit is plugged back in.
enum class Afterwards { offered_again, differs_then_done, done };

// When the unit is swapped for another one.
enum class Swap {
    once_judged,           // the window shows the first unit's state
    between_its_two_reads, // after its OTP read, before its information read
    after_the_click,       // after the click, before the write starts
    before_the_read_back,  // the flow verifies the first unit, the read-back has not started
    // The GUI thread is late from before the first unit's information read has ended until the
    // worker has read the second unit.
    late_once_read,
};

} // namespace

class FaultMatrixUnitTest : public QObject {
    Q_OBJECT

private slots:
    void unplugged_during_command_data() {
        QTest::addColumn<int>("moment");
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("seen_meanwhile"); // a status shown before the unit is missed
        QTest::addColumn<int>("afterwards");
        QTest::newRow("listing") << int(Unplug::when_listed) << older_image() << false << QString()
                                 << int(Afterwards::offered_again);
        QTest::newRow("OTP read") << int(Unplug::during_otp_read) << older_image() << false
                                  << QString() << int(Afterwards::offered_again);
        QTest::newRow("information read")
            << int(Unplug::during_information_read) << older_image() << false
            << unknown_revision_status() << int(Afterwards::offered_again);
        QTest::newRow("write") << int(Unplug::during_write) << older_image() << true << QString()
                               << int(Afterwards::differs_then_done);
        QTest::newRow("read-back") << int(Unplug::during_read_back) << carried_image() << false
                                   << verification_failed_status() << int(Afterwards::done);
    }
    void unplugged_during_command() {
        QFETCH(int, moment);
        QFETCH(QByteArray, flash);
        QFETCH(bool, click);
        QFETCH(QString, seen_meanwhile);
        QFETCH(int, afterwards);
        EmulatedUnit unit;
        unit.set_flash(flash);
        unit.set_otp(otp_of(43));
        arm(unit, Unplug(moment));
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        if (click) {
            QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")),
                                     flow_ms);
            program.click();
        }

        QTRY_VERIFY_WITH_TIMEOUT(!unit.unplug_pending(), flow_ms);
        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(shows_no_unit(program.window()));
        QCOMPARE(writes_to(unit), click ? 1 : 0);
        if (!seen_meanwhile.isEmpty())
            QVERIFY(seen_in(program.history(), seen_meanwhile));

        unit.set_units(1);
        switch (Afterwards(afterwards)) {
        case Afterwards::offered_again:
            QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")),
                                     flow_ms);
            break;
        case Afterwards::differs_then_done:
            QTRY_VERIFY_WITH_TIMEOUT(shows_differs(program.window()), flow_ms);
            program.click();
            QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
            break;
        case Afterwards::done:
            QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
            break;
        }
        QCOMPARE(program.upgrades_started(), writes_to(unit));
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The unit is unplugged while the window shows a judged state, and plugged back in.
    void unplugged_in_a_judged_state_data() {
        QTest::addColumn<bool>("corrupt_read_back");
        QTest::addColumn<QString>("judged");
        QTest::newRow("B6 verified") << false << "B6";
        QTest::newRow("B7 differs") << true << "B7";
    }
    void unplugged_in_a_judged_state() {
        QFETCH(bool, corrupt_read_back);
        QFETCH(QString, judged);
        EmulatedUnit unit;
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        if (corrupt_read_back)
            unit.corrupt_upload_at(EmulatedUnit::flash_address + 3000);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, judged, flow_ms);

        unit.set_units(0);
        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        unit.clear_faults();
        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // "B3: Upgrading FW" before the worker takes the command: the write finds no unit.
    void unplugged_after_the_click_before_the_write() {
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QVERIFY(hold_run(unit, command::listing()) != 0);
        program.click();
        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, QString("B3"), flow_ms);
        unit.set_units(0);
        unit.release();

        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(shows_no_unit(program.window()));
        QCOMPARE(writes_to(unit), 0);
        QCOMPARE(unit.flash().left(older_image().size()), older_image());
        // The scan before the write found no unit, so the write was never started.
        QVERIFY(!program.log().contains("0x08000000:leave"));

        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QCOMPARE(writes_to(unit), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // "B4: Uploading and verifying FW" before the read-back starts: it finds no unit.
    void unplugged_in_verification_before_the_read_back() {
        EmulatedUnit unit;
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        unit.hold();
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QVERIFY(hold_run(unit, command::information_read()) != 0);
        unit.set_units(0);
        unit.release();

        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(shows_no_unit(program.window()));
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(entries_into(program.history(), "B7"), 1); // "FW differs" for a moment

        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // Another unit takes the first one's place. It must be judged on its own before anything
    // is written to it: the program passes through "no unit", then offers it for what it is.
    void replaced_by_another_unit_data() {
        QTest::addColumn<QByteArray>("first_flash");
        QTest::addColumn<QByteArray>("first_otp");
        QTest::addColumn<bool>("corrupt_read_back");
        QTest::addColumn<int>("swap");
        QTest::addColumn<QString>("judged");
        QByteArray const b3 = image(43, "B3");
        int const judged = int(Swap::once_judged);
        QTest::newRow("B1 while read")
            << b3 << otp_of(43) << false << int(Swap::between_its_two_reads) << "B1";
        QTest::newRow("B2 offered") << b3 << otp_of(43) << false << judged << "B2";
        QTest::newRow("B3 after the click")
            << b3 << otp_of(43) << false << int(Swap::after_the_click) << "B3";
        QTest::newRow("B4 verifying")
            << carried_image() << otp_of(43) << false << int(Swap::before_the_read_back) << "B4";
        QTest::newRow("B4 verifying, GUI late")
            << carried_image() << otp_of(43) << false << int(Swap::late_once_read) << "B4";
        QTest::newRow("B6 verified") << carried_image() << otp_of(43) << false << judged << "B6";
        QTest::newRow("B7 differs") << carried_image() << otp_of(43) << true << judged << "B7";
        QTest::newRow("B8 other product") << b3 << otp_of(4) << false << judged << "B8";
        QTest::newRow("B9 blank OTP") << b3 << blank_otp() << false << judged << "B9";
    }
    void replaced_by_another_unit() {
        QFETCH(QByteArray, first_flash);
        QFETCH(QByteArray, first_otp);
        QFETCH(bool, corrupt_read_back);
        QFETCH(int, swap);
        QFETCH(QString, judged);
        EmulatedUnit unit;
        unit.set_flash(first_flash);
        unit.set_otp(first_otp);
        if (corrupt_read_back)
            unit.corrupt_upload_at(EmulatedUnit::flash_address + 3000);
        if (Swap(swap) == Swap::between_its_two_reads || Swap(swap) == Swap::before_the_read_back ||
            Swap(swap) == Swap::late_once_read)
            unit.hold();
        bool const late = Swap(swap) == Swap::late_once_read;
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());

        switch (Swap(swap)) {
        case Swap::once_judged:
            QTRY_COMPARE_WITH_TIMEOUT(program.window().state, judged, flow_ms);
            break;
        case Swap::between_its_two_reads:
            QVERIFY(hold_run(unit, command::otp_read()) != 0);
            break;
        case Swap::after_the_click:
            QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B3")),
                                     flow_ms);
            QVERIFY(hold_run(unit, command::listing()) != 0);
            program.click();
            QTRY_COMPARE_WITH_TIMEOUT(program.window().state, judged, flow_ms);
            break;
        case Swap::before_the_read_back:
            QVERIFY(hold_run(unit, command::information_read()) != 0);
            break;
        case Swap::late_once_read:
            QVERIFY(program.stall_gui_thread(flow_ms));
            QVERIFY(hold_run(unit, command::information_read()) != 0);
            break;
        }
        unit.clear_faults();
        replace_unit(unit, other_serial, older_image(), otp_of(43));
        unit.release();

        // The new unit is read on its own (its OTP read), then offered for what it is.
        QTRY_VERIFY_WITH_TIMEOUT(reads_of_OTP(unit) >= 1, flow_ms);
        if (late)
            program.resume_gui_thread();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().state != "B1" && program.window().state != "B3",
                                 flow_ms);
        QVERIFY2(writes_to(unit) == 0, "the unit that took the judged unit's place was written "
                                       "before the program had judged it");
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(offers_upgrade(program.window(), revision_status("B4")));
        QCOMPARE(writes_to(unit), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // A second unit shows up while the flow verifies the first: two units are no unit.
    void second_unit_during_verification_data() {
        QTest::addColumn<bool>("read_back_running");
        QTest::addColumn<QString>("verdict"); // what the window shows before "no unit"
        QTest::newRow("before the read-back") << false << "B7";
        QTest::newRow("while the read-back runs") << true << "B6";
    }
    void second_unit_during_verification() {
        QFETCH(bool, read_back_running);
        QFETCH(QString, verdict);
        EmulatedUnit unit;
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        unit.set_flash(older_image(), 2);
        unit.set_otp(otp_of(43), 2);
        if (read_back_running)
            unit.delay_transfers(100); // the read-back still runs when the test sees it
        else
            unit.hold();
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        if (read_back_running)
            QTRY_VERIFY_WITH_TIMEOUT(unit.events().filter("read 0x08000800").size() == 1, flow_ms);
        else
            QVERIFY(hold_run(unit, command::information_read()) != 0);
        unit.set_units(2);
        unit.release();

        QTRY_COMPARE_WITH_TIMEOUT(entries_into(program.history(), verdict), 1, flow_ms);
        QTRY_VERIFY_WITH_TIMEOUT(shows_unit_problem(program.window(), "status_severalDevs"),
                                 flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(shows_unit_problem(program.window(), "status_severalDevs"));

        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit, 1) + writes_to(unit, 2), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit, 1) + writes_to(unit, 2));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The same unit is unplugged and plugged back in: unnoticed between two scans, it is still
    // the unit that was judged; noticed, it is read and judged again. Either way the user's
    // click writes it.
    void same_unit_plugged_back_in_data() {
        QTest::addColumn<bool>("noticed");
        QTest::newRow("between two scans") << false;
        QTest::newRow("a scan saw it gone") << true;
    }
    void same_unit_plugged_back_in() {
        QFETCH(bool, noticed);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QCOMPARE(reads_of_OTP(unit), 1);

        if (noticed) {
            unit.set_units(0);
            QVERIFY(wait_for_a_whole_run(unit));
            unit.set_units(1);
        } else {
            QVERIFY(hold_run(unit, command::listing()) != 0);
            unit.set_units(0);
            unit.set_units(1);
            unit.release();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reads_of_OTP(unit), noticed ? 2 : 1, flow_ms);
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QVERIFY(wait_for_a_whole_run(unit));
        QCOMPARE(reads_of_OTP(unit), noticed ? 2 : 1);
        QCOMPARE(entries_into(program.history(), "B1"), noticed ? 2 : 1);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit), 1);
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The unit refuses a write block: never "Done"; the upgrade is offered again and succeeds
    // once the unit takes the writes.
    void write_failing_at_block_data() {
        QTest::addColumn<int>("blocks_written");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("first block") << 0 << "B2";
        QTest::newRow("last block") << 3 << "B7";
    }
    void write_failing_at_block() {
        QFETCH(int, blocks_written);
        QFETCH(QString, afterwards);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        unit.fail_downloads_after(blocks_written);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.upgrades_started() == 1, flow_ms);

        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, afterwards, flow_ms);
        QVERIFY(program.window().offered);
        // Offered again, saying that the write failed, whether or not the information block
        // was written.
        QVERIFY(tells_write_failed(program.window()));
        if (afterwards != "B2")
            QVERIFY(shows_differs(program.window()));
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(unit.events().filter(" failed").size(), 1);

        unit.clear_faults();
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        QCOMPARE(program.upgrades_started(), 2);
        QCOMPARE(writes_to(unit), 2);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The unit sends a short block in the read-back: dfu-util ends the upload there, with
    // success and a shorter file.
    void read_back_shorter_than_the_image() {
        EmulatedUnit unit;
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        unit.shorten_uploads_after(1);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());

        QTRY_VERIFY_WITH_TIMEOUT(shows_differs(program.window()), flow_ms);
        QCOMPARE(program.window().status, verification_failed_status());
        QVERIFY(!program.ever_showed_done());

        unit.clear_faults();
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit), 1);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The A key's override of the install button belongs to service builds: in this build a
    // refused unit gets no write and no bar, whatever the user presses.
    void override_key_on_a_refused_unit_data() {
        QTest::addColumn<QByteArray>("otp");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QString>("why"); // the status line names the reason
        QTest::newRow("B8 other product")
            << otp_of(4) << "B8" << status_text("status_otherProduct").arg("a Zeno-5", "R7 Vantix");
        QTest::newRow("B9 blank OTP") << blank_otp() << "B9" << status_text("status_blankOTP");
    }
    void override_key_on_a_refused_unit() {
        QFETCH(QByteArray, otp);
        QFETCH(QString, judged);
        QFETCH(QString, why);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, judged, flow_ms);
        QTRY_COMPARE_WITH_TIMEOUT(program.window().status, why, flow_ms);

        program.press_key('a');
        program.click();
        QTest::qWait(settle_ms);
        QCOMPARE(program.window().state, judged);
        QCOMPARE(program.window().status, why);
        bool judged_yet = false; // once judged, the unit is never told as missing
        for (WindowView const& view : program.history()) {
            QVERIFY2(!view.bar_visible, qPrintable(view.bar));
            QVERIFY(!view.offered);
            judged_yet = judged_yet || view.state == judged;
            QVERIFY(!judged_yet || view.status != no_unit_status());
        }
        QCOMPARE(writes_to(unit), 0);
        QCOMPARE(unit.flash().left(older_image().size()), older_image());
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The user clicks on the offer for one unit while the GUI thread is late; meanwhile that
    // unit is replaced by another, which the worker reads and the flow offers as soon as the GUI
    // thread goes on. The click was made on the first unit's offer: it never writes the second.
    void click_while_the_gui_thread_is_late() {
        EmulatedUnit unit;
        unit.set_flash(image(43, "B3"));
        unit.set_otp(otp_of(43));
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B3")), flow_ms);

        QVERIFY(program.stall_gui_thread(flow_ms));
        replace_unit(unit, other_serial, older_image(), otp_of(43));
        QTRY_VERIFY_WITH_TIMEOUT(reads_of_OTP(unit) >= 1, flow_ms);
        QVERIFY(wait_for_a_whole_run(unit)); // its information read
        QTest::qWait(1000);                  // the report of it waits for the GUI thread
        program.click();
        program.resume_gui_thread();

        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(offers_upgrade(program.window(), revision_status("B4")));
        QCOMPARE(writes_to(unit), 0);
        QVERIFY2(program.log().contains(QRegularExpression("Install click (ignored|for unit)")),
                 qPrintable(program.log().right(3000)));
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The read-back cannot be stored on this computer (here: a directory stands where its file
    // goes, as a full disk or a read-only folder would refuse it). The check was not made: the
    // window says so and offers no write; once the folder is usable the unit is verified.
    void read_back_that_cannot_be_stored() {
        EmulatedUnit unit;
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        unit.hold();
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QVERIFY(hold_run(unit, command::information_read()) != 0);
        QString const blocked = program.working_directory() + "/uploaded_FW.bin";
        QVERIFY(QDir().mkpath(blocked + "/in_the_way"));
        unit.release();

        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, QString("B5"), flow_ms);
        WindowView const told = program.window();
        QCOMPARE(told.status, status_text("status_checkNotMade").arg("R7"));
        QVERIFY(!told.offered);
        QVERIFY(!told.bar_visible);
        QVERIFY(!program.ever_showed_done());
        QTest::qWait(settle_ms);
        QCOMPARE(program.window().state, QString("B5"));

        QVERIFY(QDir(blocked).removeRecursively());
        unit.set_units(0);
        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(writes_to(unit), 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // Every request to the unit takes a tenth of a second: slower, but the same upgrade.
    void slow_unit() {
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        unit.delay_transfers(100);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(program.window().status, revision_status("B5"));
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        QCOMPARE(writes_to(unit), 1);
        QVERIFY(!program.log().contains("Time-out:"));
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }
};

QTEST_GUILESS_MAIN(FaultMatrixUnitTest)
#include "tst_fault_matrix_unit.moc"
