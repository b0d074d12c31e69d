// The window following the flow: the real main window, log window and flow state machine,
// wired as start-up wires them, with a worker whose signals the test emits itself.

#include "app/connections.h"
#include "app/process_objects.h"
#include "gui/install_button.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "gui/progress_bar.h"
#include "gui/window_screen.h"
#include "presentation/presenter.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/carried_settings.h"
#include "support/fake_dfu_util.h"
#include "support/stream_capture.h"

#include <QLabel>
#include <QtTest>

namespace {

struct Unit {
    int type = 43;
    QString revision;
    bool blank = false;
};

QString text(QString const& id) {
    return settings.gui.text(id);
}

} // namespace

Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(Presentation::Phase)

class WiringTest : public QObject {
    Q_OBJECT

    QString state() const {
        auto const active = sm_B->configuration();
        return active.isEmpty() ? QString() : (*active.begin())->objectName().left(2);
    }
    QString status() const { return mainWindow->status_label->text(); }
    bool button_enabled() const { return mainWindow->install_button->isEnabled(); }
    ProgressBar* bar() const { return mainWindow->progress_bar; }

    void connect_unit(Unit const& unit, QString const& serial = "3276386A3139") {
        DFU::DeviceInfo& info = sm_A->device_info;
        info = DFU::DeviceInfo();
        info.valid = true;
        info.device_type = Device::Type(unit.type);
        info.FW_revision = unit.revision;
        info.OTP_info.blank = unit.blank;
        info.OTP_info.product_info = Device::make_ProductInfo(0xFFFFFF00u | uint(unit.type));
        sm_A->current_serial = serial;
        emit sm_A->sig_DevConn();
    }

    // The unit leaves DFU mode after a write and comes back: read again and judged.
    void restart_after_write(Unit const& unit, QString const& serial, QString const& judged) {
        emit sm_A->sig_FwDownloaded();
        emit sm_A->sig_NoDevConn();
        QTRY_COMPARE(state(), QString("B1"));
        connect_unit(unit, serial);
        QTRY_COMPARE(state(), judged);
    }

private slots:
    void initTestCase() {
        QVERIFY(setup_carried_settings(settings));
        logWindow = new LogWindow(nullptr);
        mainWindow = MainWindow_factory(&settings, nullptr, false);
        sm_A = new SM_A("firmware.dfu", "firmware.bin", "uploaded_FW.bin", nullptr);
        sm_B = new SM_B(sm_A, settings.desired_type, settings.desired_revision);
        presenter = new Presentation::Presenter(sm_B, settings.gui, sm_B);
        add_connections(qApp);
        sm_B->start();
        QTRY_COMPARE(state(), QString("B1"));
    }
    void init() {
        QCOMPARE(state(), QString("B1"));
        QCOMPARE(status(), text("status_noDev"));
        QVERIFY(!button_enabled());
        QVERIFY(bar()->isHidden());
    }
    void cleanup() {
        emit sm_A->sig_FwUploadedDiffers(); // leaves B4, if the test ended there
        emit sm_A->sig_NoDevConn();
        emit sm_A->sig_UnitProblem(SM_A::NoProblem);
        QTRY_COMPARE(state(), QString("B1"));
        if (sm_B->restarting) { // left after a click: a unit read again ends the restart
            connect_unit({43, "B4"}, "0000CLEANUP0");
            QTRY_COMPARE(state(), QString("B2"));
            emit sm_A->sig_NoDevConn();
            QTRY_COMPARE(state(), QString("B1"));
        }
        QTRY_COMPARE(status(), text("status_noDev"));
        sm_A->set_command(SM_A::None, {});
    }

    void judged_unit_shows_data() {
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("offered");
        QTest::newRow("other revision")
            << Unit{43, "B4"} << "B2" << text("status_devRev").arg("an R7", "B4") << true;
        QTest::newRow("unknown revision")
            << Unit{43, ""} << "B2" << text("status_devRevUnknown").arg("an R7") << true;
        QTest::newRow("other product")
            << Unit{4, "A3"} << "B8" << text("status_otherProduct").arg("a Zeno-5", "R7 Vantix")
            << false;
        QTest::newRow("blank OTP") << Unit{0, "", true} << "B9" << text("status_blankOTP") << false;
        QTest::newRow("up to date, verifying")
            << Unit{43, "B5"} << "B4" << text("status_checking").arg("R7") << false;
    }
    void judged_unit_shows() {
        QFETCH(Unit, unit);
        QFETCH(QString, judged);
        QFETCH(QString, shown);
        QFETCH(bool, offered);
        connect_unit(unit);
        QTRY_COMPARE(state(), judged);
        QCOMPARE(status(), shown);
        QCOMPARE(button_enabled(), offered);
        QCOMPARE(bar()->isVisible(), judged == "B4");
    }

    void upgrade_and_verification() {
        connect_unit({43, "B4"});
        QTRY_COMPARE(state(), QString("B2"));
        QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
        QTRY_COMPARE(state(), QString("B3"));
        QCOMPARE(sm_A->get_command(), SM_A::Download);
        QVERIFY(bar()->isVisible());
        QCOMPARE(bar()->format(), QString("Upgrading firmware"));
        QCOMPARE(status(), text("status_writing").arg("R7", "B5"));

        emit sm_A->sig_FwDownloaded();
        emit sm_A->sig_NoDevConn(); // the unit restarts after the write
        QTRY_COMPARE(state(), QString("B1"));
        QCOMPARE(status(), text("status_restarting").arg("R7"));
        QVERIFY(bar()->isVisible()); // held where the write ended
        QCOMPARE(bar()->format(), QString("Restarting the unit"));
        QVERIFY(!bar()->timer->isActive());
        QVERIFY(!button_enabled());

        connect_unit({43, "B5"});
        QTRY_COMPARE(state(), QString("B4"));
        QCOMPARE(bar()->format(), QString("Uploading & verifying"));
        emit sm_A->sig_FwUploadedMatches();
        QTRY_COMPARE(state(), QString("B6"));
        QVERIFY(bar()->isVisible());
        QCOMPARE(bar()->format(), QString("Done. Disconnect USB cable."));
        QCOMPARE(bar()->value(), bar()->maximum());
        QCOMPARE(status(), text("status_devRev").arg("an R7", "B5"));
        QVERIFY(!button_enabled());
    }

    // No mouse and no Tab: the offered button has the focus, and the keys a user presses on it
    // start the write; the same keys do nothing while nothing is offered.
    void keyboard_alone_starts_the_write_data() {
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("Return") << Unit{43, "B4"} << int(Qt::Key_Return) << "B3";
        QTest::newRow("Enter") << Unit{43, "B4"} << int(Qt::Key_Enter) << "B3";
        QTest::newRow("Space") << Unit{43, "B4"} << int(Qt::Key_Space) << "B3";
        QTest::newRow("Return, other product") << Unit{4, "A3"} << int(Qt::Key_Return) << "B8";
    }
    void keyboard_alone_starts_the_write() {
        QFETCH(Unit, unit);
        QFETCH(int, key);
        QFETCH(QString, after);
        connect_unit(unit);
        QTRY_COMPARE(state(), unit.type == 43 ? QString("B2") : after);
        QWidget* const focused = mainWindow->focusWidget();
        if (button_enabled())
            QCOMPARE(focused, mainWindow->install_button);
        QTest::keyClick(focused ? focused : mainWindow, Qt::Key(key));
        QCoreApplication::processEvents(); // a click reaches the flow through the event queue
        QTRY_COMPARE(state(), after);
        QCOMPARE(sm_A->get_command(), after == "B3" ? SM_A::Download : SM_A::None);
    }

    void differing_read_back_offers_the_upgrade_again() {
        connect_unit({43, "B5"});
        QTRY_COMPARE(state(), QString("B4"));
        emit sm_A->sig_FwUploadedDiffers();
        QTRY_COMPARE(state(), QString("B7"));
        QVERIFY(bar()->isHidden());
        QCOMPARE(bar()->format(), QString("FW differs"));
        QCOMPARE(bar()->value(), bar()->minimum());
        QCOMPARE(status(), text("status_verifyFailed").arg("R7"));
        QVERIFY(button_enabled());
    }

    // After a failed write the unit is read again; whatever it then reports, the window says
    // that the write failed, until a new write is started.
    void failed_write_is_told_data() {
        QTest::addColumn<QString>("revision_after");
        QTest::addColumn<QString>("offered_in");
        QTest::addColumn<bool>("written_again");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing written") << "B4"
                                         << "B2" << false << "status_writeFailed";
        QTest::newRow("information block written") << "B5"
                                                   << "B7" << false << "status_writeFailed";
        QTest::newRow("written again, read back differs") << "B5"
                                                          << "B7" << true << "status_verifyFailed";
    }
    void failed_write_is_told() {
        QFETCH(QString, revision_after);
        QFETCH(QString, offered_in);
        QFETCH(bool, written_again);
        QFETCH(QString, shown);
        QString const serial = QTest::currentDataTag(); // a unit of its own per row
        connect_unit({43, "B4"}, serial);
        QTRY_COMPARE(state(), QString("B2"));
        QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
        QTRY_COMPARE(state(), QString("B3"));
        emit sm_A->sig_FwDownloadFailed(74);
        if (written_again) {
            restart_after_write({43, "B4"}, serial, "B2");
            QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
            QTRY_COMPARE(state(), QString("B3"));
            // the new write says what it does, not how the last one ended
            QCOMPARE(status(), text("status_writing").arg("R7", "B5"));
        }
        restart_after_write({43, revision_after}, serial, revision_after == "B5" ? "B4" : "B2");
        if (state() == "B4")
            emit sm_A->sig_FwUploadedDiffers();
        QTRY_COMPARE(state(), offered_in);
        QString const expected =
            shown == "status_writeFailed" ? text(shown).arg("R7").arg(74) : text(shown).arg("R7");
        QCOMPARE(status(), expected);
        QVERIFY(button_enabled());
    }

    // Something is attached that cannot be used: told while no unit is judged, also when it is
    // reported while a unit is still shown, and the no-unit text returns when the cause is gone.
    void unit_problem_is_told_until_gone_data() {
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two units") << int(SM_A::SeveralUnits) << "status_severalDevs";
        QTest::newRow("no access") << int(SM_A::NoAccess) << "status_devNoAccess";
        QTest::newRow("unreadable") << int(SM_A::Unreadable) << "status_devUnreadable";
    }
    void unit_problem_is_told_until_gone() {
        QFETCH(int, problem);
        QFETCH(QString, shown);
        emit sm_A->sig_UnitProblem(problem);
        QTRY_COMPARE(status(), text(shown));
        QVERIFY(!button_enabled());
        emit sm_A->sig_UnitProblem(SM_A::NoProblem);
        QTRY_COMPARE(status(), text("status_noDev"));

        connect_unit({43, "B4"});
        QTRY_COMPARE(state(), QString("B2"));
        emit sm_A->sig_UnitProblem(problem); // reported before the unit is reported gone
        emit sm_A->sig_NoDevConn();
        QTRY_COMPARE(state(), QString("B1"));
        QTRY_COMPARE(status(), text(shown));
    }

    // Each phase of the presenter's screen as the bar shows it.
    void phase_shows_on_the_bar_data() {
        QTest::addColumn<Presentation::Phase>("phase");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("value"); // -1: the minimum, 1: the maximum, 0: not checked
        QTest::newRow("writing") << Presentation::Phase::writing << true << "Upgrading firmware"
                                 << true << -1;
        QTest::newRow("verifying")
            << Presentation::Phase::verifying << true << "Uploading & verifying" << true << -1;
        QTest::newRow("done") << Presentation::Phase::done << true << "Done. Disconnect USB cable."
                              << false << 1;
        QTest::newRow("differs") << Presentation::Phase::differs << false << "FW differs" << false
                                 << -1;
        QTest::newRow("none") << Presentation::Phase::none << false
                              << "This text should not be visible!" << false << 0;
    }
    void phase_shows_on_the_bar() {
        QFETCH(Presentation::Phase, phase);
        QFETCH(bool, visible);
        QFETCH(QString, format);
        QFETCH(bool, running);
        QFETCH(int, value);
        ProgressBar bar(nullptr);
        bar.setMaximum(100);
        bar.startAutoProgress("Earlier run", 60.0); // as the phase before left it
        bar.setValue(50);
        window_screen::show_phase(&bar, phase);
        QCOMPARE(bar.isVisible(), visible);
        QCOMPARE(bar.format(), format);
        QCOMPARE(bar.timer->isActive(), running);
        if (value != 0)
            QCOMPARE(bar.value(), value > 0 ? bar.maximum() : bar.minimum());
        if (running)
            QCOMPARE(bar.duration_ms, phase == Presentation::Phase::writing ? 60000 : 500);
    }

    void ctrl_l_toggles_the_log_window_from_either_window() {
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
        QTest::keyClick(mainWindow, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(logWindow->dialog->isVisible());

        logWindow->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(logWindow->dialog));
        QTest::keyClick(logWindow->dialog, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(!logWindow->dialog->isVisible());
    }

    // A click belongs to the offer the user saw: with the GUI thread late, a click queued while
    // it was late is handled right after the offers that came meanwhile, and is ignored.
    void click_right_after_a_late_offer_is_ignored() {
        connect_unit({43, "B4"}, "0672FF485550");
        QTRY_COMPARE(state(), QString("B2"));
        emit sm_A->sig_NoDevConn();
        connect_unit({43, "B4"});
        QThread::msleep(400); // the GUI thread handles nothing meanwhile
        QCoreApplication::processEvents();
        QCOMPARE(state(), QString("B2"));
        QCOMPARE(sm_B->device_serial, QString("3276386A3139"));

        QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(state(), QString("B2"));
        QCOMPARE(sm_A->get_command(), SM_A::None);

        QTest::qWait(400); // the offer has been seen
        QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
        QTRY_COMPARE(state(), QString("B3"));
        QCOMPARE(sm_A->get_pending_command().serial, QString("3276386A3139"));
    }

    void check_not_made_offers_no_write() {
        connect_unit({43, "B5"});
        QTRY_COMPARE(state(), QString("B4"));
        emit sm_A->sig_FwCheckNotMade("cannot store 7380 bytes");
        QTRY_COMPARE(state(), QString("B5"));
        QCOMPARE(status(), text("status_checkNotMade").arg("R7"));
        QVERIFY(bar()->isHidden());
        QVERIFY(!button_enabled());
    }

    // Runs last: it ends the event loop. The worker runs, scanning for a unit that a stand-in
    // dfu-util never lists; Escape, with no write or read-back running, ends the tool at once.
    void escape_ends_the_tool_when_nothing_is_written() {
        FakeDfuUtil const dfu_util;
        sm_A->rescan_delay_ms = 20;
        sm_A->start();
        QTRY_VERIFY(!dfu_util.calls().isEmpty());
        QVERIFY(sm_A->isRunning());
        StreamCapture err(stderr);

        QEventLoop loop;
        QTimer::singleShot(0, [] { QTest::keyClick(mainWindow, Qt::Key_Escape); });
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(sm_A->wait(10000));
        QTRY_VERIFY(!sm_B->isRunning());
        QString const written = err.text();
        int const reset = written.indexOf("Msg-handler reset");
        QVERIFY2(reset >= 0, qPrintable(written));
        QVERIFY(written.indexOf("Trying to stop sm_A") > reset);
        QVERIFY2(!written.contains("Finishing"), qPrintable(written));
    }

    void cleanupTestCase() {
        delete sm_A;
        delete sm_B;
    }
};

QTEST_MAIN(WiringTest)
#include "tst_wiring.moc"
