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

    // Escape (or Q) in the window while the write runs: the flow and the worker are stopped,
    // the window stays open until the program is ended.
    void escape_while_the_write_runs() {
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
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains("Trying to stop sm_A"), flow_ms);
        // The window stays open and says that the write was stopped, never "Done".
        QTRY_COMPARE_WITH_TIMEOUT(program.window().status,
                                  status_text("status_stoppedDuringTransfer"), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(program.running());
        WindowView const after = program.window();
        QCOMPARE(after.state, QString("B3"));
        QVERIFY(!after.bar_visible);
        QCOMPARE(after.status, status_text("status_stoppedDuringTransfer"));
        QVERIFY(program.log().contains("Stopped during a write or read-back"));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, end_after_command_ms);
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
