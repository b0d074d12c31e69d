// The whole program against the simulated unit: start-up as the program does it, the window
// offscreen, the flow, the worker thread and the simulator script playing one story. Each test
// function is one story and runs in a process of its own (start-up happens once per process).

#include "app/process_objects.h"
#include "dfu/simulator.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/process_log_window.h"
#include "gui/progress_bar.h"
#include "support/running_program.h"

#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Upper bound in milliseconds for each wait on the story; every QTRY_..._WITH_TIMEOUT below uses
// it, while plain QTRY waits keep Qt's shorter default.
constexpr int story_timeout_ms = 60000;

// Looks up a status text by its id through RunningProgram, so expected texts follow the same
// settings the program reads at start-up.
QString text(char const* id) {
    return RunningProgram::text(id);
}

} // namespace

// Drives one simulator story per slot through RunningProgram and checks the status text, the
// offer, the progress bar and the state code the program reports.
class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir simulator_state;
    RunningProgram program;

    // Thin forwards to the running program, so the checks below read as plain questions.
    QString status() const { return program.status(); }
    bool offered() const { return program.offered(); }
    ProgressBar* bar() const { return program.bar(); }
    QString state() const { return program.state(); }

    // Returns false if the program fails to start or the story setup returns nonzero; the && skips
    // preparing the story when start-up failed.
    bool start_program(QString const& story) {
        // Set before start so the program and the simulator share this test's fresh temporary
        // directory for the simulator's state.
        qputenv("DFU_UTIL_SIMULATOR_STATE", simulator_state.path().toLocal8Bit());
        return program.start(true) && simulator::sim_setup_prepared_config(story) == 0;
    }

    // Gives the worker time to look at the unit again (a faulty unit is watched without
    // signals), for stories where nothing may change.
    static void let_it_settle() { QTest::qWait(3000); }

    // Requires the offer to be showing, then waits within Qt's default timeout until the bar reads
    // "Upgrading firmware" and is visible.
    void click_install() {
        QVERIFY(offered());
        program.click_install();
        QTRY_COMPARE(bar()->format(), QString("Upgrading firmware"));
        QVERIFY(bar()->isVisible());
    }

private slots:
    void older_revision_is_upgraded_and_verified() {
        QVERIFY(start_program("older_revision"));
        // Checked without waiting: right after start the status already reads no-device, before
        // the story has had any effect.
        QCOMPARE(status(), text("status_noDev"));
        // arg("an R7", "B4") fills the text's first two placeholders in order.
        QTRY_COMPARE_WITH_TIMEOUT(status(), text("status_devRev").arg("an R7", "B4"),
                                  story_timeout_ms);
        QVERIFY(offered());
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(bar()->format(), QString("Done. Disconnect USB cable."),
                                  story_timeout_ms);
        QVERIFY(bar()->isVisible());
        // A full bar means value equals maximum at the end of the upgrade.
        QCOMPARE(bar()->value(), bar()->maximum());
        QCOMPARE(status(), text("status_devRev").arg("an R7", "B5"));
        QVERIFY(!offered());

        // A second story replaces the first in the same state directory; the unit going away must
        // return the status to no-device and hide the bar.
        QCOMPARE(simulator::sim_setup_prepared_config("unplug"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(status(), text("status_noDev"), story_timeout_ms);
        QVERIFY(!offered());
        QVERIFY(bar()->isHidden());
    }

    void up_to_date_unit_is_verified_at_once() {
        QVERIFY(start_program("up_to_date"));
        QTRY_COMPARE_WITH_TIMEOUT(bar()->format(), QString("Done. Disconnect USB cable."),
                                  story_timeout_ms);
        // Done is reached without any click, so no upgrade was ever started.
        QCOMPARE(program.upgrades_started, 0);
        QCOMPARE(status(), text("status_devRev").arg("an R7", "B5"));
    }

    void differing_read_back_offers_the_upgrade_again() {
        QVERIFY(start_program("readback_differs"));
        QTRY_VERIFY_WITH_TIMEOUT(offered(), story_timeout_ms);
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(bar()->format(), QString("FW differs"), story_timeout_ms);
        QVERIFY(bar()->isHidden());
        QVERIFY(offered());
        // After a differing read-back the bar is hidden, the upgrade is offered again, and the
        // reported state code is B7.
        QCOMPARE(state(), QString("B7"));
        QCOMPARE(status(), text("status_verifyFailed").arg("R7"));
    }

    void failed_write_offers_the_upgrade_again() {
        QVERIFY(start_program("write_fails"));
        QTRY_VERIFY_WITH_TIMEOUT(offered(), story_timeout_ms);
        click_install();
        // Waits for the state to reach B1 first, then for the offer to return, since the two need
        // not change together.
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("B1"), story_timeout_ms);
        QTRY_VERIFY_WITH_TIMEOUT(offered(), story_timeout_ms);
        // Chained arg calls fill "R7" into the lowest placeholder, then the number 74 into the
        // next.
        QCOMPARE(status(), text("status_writeFailed").arg("R7").arg(74));
        QVERIFY(bar()->format() != "Done. Disconnect USB cable.");
    }

    void unknown_revision_is_shown_and_offered() {
        QVERIFY(start_program("unknown_revision"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), text("status_devRevUnknown").arg("an R7"),
                                  story_timeout_ms);
        QVERIFY(offered());
    }

    // The settings are read by start-up, so the table names the status text and its product.
    void units_that_are_not_offered_data() {
        QTest::addColumn<QString>("story");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QString>("status_id");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("blank OTP") << "blank_otp"
                                   << "B9"
                                   << "status_blankOTP" << QStringList();
        QTest::newRow("other product")
            << "other_product"
            << "B8"
            << "status_otherProduct" << QStringList{"a Zeno-5", "R7 Vantix"};
        QTest::newRow("two units") << "two_units"
                                   << "B1"
                                   << "status_severalDevs" << QStringList();
        QTest::newRow("unreadable OTP") << "otp_unreadable"
                                        << "B1"
                                        << "status_devUnreadable" << QStringList();
        QTest::newRow("no unit") << "no_unit"
                                 << "B1"
                                 << "status_noDev" << QStringList();
    }
    void units_that_are_not_offered() {
        QFETCH(QString, story);
        QFETCH(QString, judged);
        QFETCH(QString, status_id);
        QFETCH(QStringList, arguments);
        QVERIFY(start_program(story));
        // Waiting for the judged state, settling three seconds, then comparing again catches a
        // later change of state that the first wait alone would miss.
        QTRY_COMPARE_WITH_TIMEOUT(state(), judged, story_timeout_ms);
        let_it_settle();
        QCOMPARE(state(), judged);
        // Each argument fills the lowest placeholder left; for "other product", "a Zeno-5" takes
        // the first and "R7 Vantix" the second.
        QString shown = text(qPrintable(status_id));
        for (QString const& argument : arguments)
            shown = shown.arg(argument);
        QCOMPARE(status(), shown);
        QVERIFY(!offered());
        QCOMPARE(program.upgrades_started, 0);
    }

    // Without -l the log window lists only the line that tells why it stays empty; with -l it
    // lists the messages.
    void log_window_of_the_option_data() {
        QTest::addColumn<bool>("option");
        QTest::newRow("without -l") << false;
        QTest::newRow("with -l") << true;
    }
    void log_window_of_the_option() {
        QFETCH(bool, option);
        // Set before start-up because start-up happens once per process and reads the option then.
        use_log_window = option;
        QVERIFY(start_program("no_unit"));
        QString const why = "Messages are recorded only when the tool is started with -l "
                            "(--use-log-window).";
        QTextBrowser const* list = logWindow->dialog->text_browser;
        if (option) {
            // With the option, a logged message is awaited and the explanatory line must be
            // absent.
            QTRY_VERIFY_WITH_TIMEOUT(list->toPlainText().contains("Starting sm_A"),
                                     story_timeout_ms);
            QVERIFY(!list->toPlainText().contains(why));
        } else {
            // Waiting for the no-device status lets the program settle before the browser's whole
            // text is compared with the explanation alone.
            QTRY_COMPARE_WITH_TIMEOUT(status(), text("status_noDev"), story_timeout_ms);
            QCOMPARE(list->toPlainText(), why);
        }
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_end_to_end.moc"
