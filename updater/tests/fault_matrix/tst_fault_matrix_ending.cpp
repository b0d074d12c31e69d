// The fault matrix, how the program ends and where it keeps its files: a stop requested while a
// dfu-util command runs, and a temporary directory whose path holds spaces and quotes. The whole
// program as a separate process, with its carried dfu-util against the emulated unit; each row
// a process of its own. docs/fault_matrix.md lists the rows and what the program did.

#include "support/fault_matrix.h"

#include <QtTest>

using namespace matrix;

namespace {

// Slow enough that a command is surely still running when the test acts on it.
constexpr int slow_transfer_ms = 100;
// The command still running, then shutdown's own two seconds.
constexpr int end_after_command_ms = 30000;
// A poll of the worker, then shutdown's own two seconds.
constexpr int end_after_idle_ms = 10000;

QString const odd_directory = "dir with spaces 'single' \"double\"";

} // namespace

class FaultMatrixEndingTest : public QObject {
    Q_OBJECT

private slots:
    // SIGTERM (as at logout) while a command runs: the program lets the command finish, then
    // ends in order. A write is therefore complete, though not verified: no "Done".
    void termination_signal_while_a_command_runs_data() {
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("running_once"); // the unit logged this: the command runs
        QTest::newRow("write") << older_image() << true << "write 0x08000000";
        QTest::newRow("read-back") << carried_image() << false << "read 0x08000800";
    }
    void termination_signal_while_a_command_runs() {
        QFETCH(QByteArray, flash);
        QFETCH(bool, click);
        QFETCH(QString, running_once);
        EmulatedUnit unit;
        unit.set_flash(flash);
        unit.set_otp(otp_of(43));
        unit.delay_transfers(slow_transfer_ms);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        if (click) {
            QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")),
                                     flow_ms);
            program.click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter(running_once).isEmpty(), flow_ms);

        MATRIX_VERIFY_ENDS_IN_ORDER(program, end_after_command_ms);
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(writes_to(unit), click ? 1 : 0);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
    }

    // Escape, Q or closing the window while no write or read-back runs ends the tool at once,
    // also right after the click, while the worker lists the unit before the write: nothing is
    // erased.
    void ending_while_nothing_is_written_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("click_first");
        QTest::newRow("escape while offered") << "escape" << false;
        QTest::newRow("Q while offered") << "q" << false;
        QTest::newRow("closing while offered") << "close" << false;
        QTest::newRow("escape right after the click") << "escape" << true;
    }
    void ending_while_nothing_is_written() {
        QFETCH(QString, action);
        QFETCH(bool, click_first);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        if (click_first) { // the worker's listing before the write waits meanwhile
            QVERIFY(hold_run(unit, command::listing()) != 0);
            program.click();
            QTest::qWait(150);
        }
        if (action == "escape")
            program.press_escape();
        else if (action == "q")
            program.press_key('q');
        else
            program.close_window();

        QVERIFY2(program.ended_in_order(end_after_idle_ms), qPrintable(program.problems()));
        unit.release();
        QCOMPARE(writes_to(unit), 0);
        QVERIFY2(unit.events().filter("erase").isEmpty(), qPrintable(unit.events().join('\n')));
        QCOMPARE(unit.flash().left(older_image().size()), older_image());
    }

    // With -l and the log window shown, closing the main window ends the tool and closes the
    // log window; while a write runs, the main window stays and the log window with it until the
    // write is finished.
    void log_window_closes_with_the_main_window_data() {
        QTest::addColumn<bool>("writing");
        QTest::newRow("while offered") << false;
        QTest::newRow("while the write runs") << true;
    }
    void log_window_closes_with_the_main_window() {
        QFETCH(bool, writing);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        unit.delay_transfers(slow_transfer_ms);
        QProcessEnvironment environment = environment_for(unit);
        environment.insert("FAULT_MATRIX_LOG_WINDOW", "1");
        ProgramProcess program(program_path(), environment);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        program.toggle_log_window();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().log_visible, flow_ms);
        if (writing) {
            program.click();
            QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter("write 0x08000000").isEmpty(), flow_ms);
        }

        program.close_window();
        if (writing) {
            QTRY_COMPARE_WITH_TIMEOUT(program.window().status,
                                      status_text("status_finishingTransfer"), flow_ms);
            QVERIFY(program.window().log_visible);
        }

        int const end_ms = writing ? end_after_command_ms : end_after_idle_ms;
        QVERIFY2(program.ended_in_order(end_ms), qPrintable(program.problems()));
        QVERIFY(!program.window().log_visible); // its last view, as the event loop ended
        unit.release();
        QCOMPARE(writes_to(unit), writing ? 1 : 0);
        if (writing)
            QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
    }

    // Escape while the write runs: the write is finished, the window saying so, and the tool
    // then ends by itself; the unit holds the whole image. A second Escape ends at once and
    // says that the unit keeps a partial image.
    void escape_while_the_write_runs_data() {
        QTest::addColumn<int>("presses");
        QTest::newRow("once, the write is finished") << 1;
        QTest::newRow("twice, ends at once") << 2;
    }
    void escape_while_the_write_runs() {
        QFETCH(int, presses);
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        unit.delay_transfers(slow_transfer_ms);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter("write 0x08000000").isEmpty(), flow_ms);

        program.press_escape();
        QTRY_COMPARE_WITH_TIMEOUT(program.window().status, status_text("status_finishingTransfer"),
                                  flow_ms);
        WindowView const finishing = program.window();
        QVERIFY(finishing.bar_visible);
        QVERIFY(!finishing.offered);
        if (presses == 2) {
            program.press_escape();
            QVERIFY2(program.ended_in_order(end_after_idle_ms, 1), qPrintable(program.problems()));
            QVERIFY(program.log().contains("Stopped during a write or read-back"));
            QVERIFY(program.log().contains("the unit keeps a partial image"));
        } else {
            QVERIFY2(program.ended_in_order(end_after_command_ms), qPrintable(program.problems()));
            QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        }
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(writes_to(unit), 1);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
    }

    // Files::external_dir is made under TMPDIR: every command line carries its path.
    void temporary_directory_with_spaces_and_quotes() {
        EmulatedUnit unit;
        unit.set_flash(older_image());
        unit.set_otp(otp_of(43));
        ProgramProcess program(program_path(), environment_for(unit), odd_directory);
        QVERIFY(program.temp_directory().endsWith(odd_directory));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(offers_upgrade(program.window(), revision_status("B4")), flow_ms);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QVERIFY(program.log().contains(odd_directory));
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        QCOMPARE(writes_to(unit), 1);
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }
};

QTEST_GUILESS_MAIN(FaultMatrixEndingTest)
#include "tst_fault_matrix_ending.moc"
