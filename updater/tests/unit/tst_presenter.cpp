// The presenter: what the flow shows, step by step, and each unit's outcome, for scripts of the
// worker's reports and the user's clicks on a flow whose worker never runs.

#include "presentation/presenter.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/carried_settings.h"
#include "support/flow_script.h"

#include <QtTest>

#include <memory>

namespace {

QString text(QString const& id) {
    // Reads a text from the global settings, which initTestCase fills with the carried settings.
    return settings.gui.text(id);
}

QString status(QString const& shown) {
    return "status=" + shown;
}

QString no_unit_screen() {
    // These are the words for the screen with no unit, as init expects them for the very first
    // change: offer, then status, then phase.
    return "offer=no " + status(text("status_noDev")) + " phase=none";
}

// After a write that ended well: the unit restarts, the bar held where the write ended.
QString restarting_screen() {
    return "offer=no " + status(text("status_restarting").arg("R7")) + " phase=Restarting the unit";
}

// The bar was not shown: its phase does not change.
QString offer_withdrawn() {
    return "offer=no " + status(text("status_noDev"));
}

// One change as "field=value" words, in the order the fields changed.
QString words_of(Presentation::ScreenChange const& change) {
    QStringList words;
    for (Presentation::Field const field : change.changed) {
        switch (field) {
        case Presentation::Field::status:
            words << status(change.screen.status);
            break;
        case Presentation::Field::phase: {
            // An empty bar text is printed as "none", so a phase with no text still shows up in
            // the words.
            QString const bar = Presentation::bar_text(change.screen.phase);
            words << "phase=" + (bar.isEmpty() ? QString("none") : bar);
            break;
        }
        case Presentation::Field::offer:
            words << QString("offer=") + (change.screen.offered ? "yes" : "no");
            break;
        case Presentation::Field::progress:
            words << QString("progress=%1").arg(change.screen.progress);
            break;
        }
    }
    return words.join(' ');
}

} // namespace

// init builds a fresh worker, flow and presenter for each test and row, and cleanup tears them
// down. The flow holds a raw pointer to the worker, so cleanup resets the flow before the worker.
// Each screen change is recorded as one string of words in screens, and each outcome as its result
// word and reason in outcomes.
class PresenterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SM_A> worker;
    std::unique_ptr<SM_B> flow;
    // Created in init and never deleted here; flow is passed as its last argument.
    Presentation::Presenter* presenter = nullptr;
    QStringList screens;
    QStringList outcomes;
    // Keeps the whole last outcome, so that tests can read its unit and exit code as well as its
    // words.
    std::optional<Presentation::Outcome> last_outcome;

private slots:
    // The whole test stops if the carried settings cannot be set up, since every expected text
    // comes from them.
    void initTestCase() { QVERIFY(setup_carried_settings(settings)); }
    void init() {
        worker = std::make_unique<SM_A>("a.dfu", "a.bin", "up.bin", nullptr);
        flow =
            std::make_unique<SM_B>(worker.get(), settings.desired_type, settings.desired_revision);
        presenter = new Presentation::Presenter(flow.get(), settings.gui, flow.get());
        screens.clear();
        outcomes.clear();
        last_outcome.reset();
        // Both connections are made before flow->start(), so the first screen change is caught.
        // settle() then lets the start finish before it is checked.
        connect(presenter, &Presentation::Presenter::screen_changed, this,
                [this](Presentation::ScreenChange const& change) { screens << words_of(change); });
        connect(presenter->outcomes(), &Presentation::UnitOutcomes::outcome, this,
                [this](Presentation::Outcome const& outcome) {
                    outcomes << Presentation::word_of(outcome.result) + " " + outcome.reason;
                    last_outcome = outcome;
                });
        flow->start();
        FlowScript::settle();
        QCOMPARE(screens, QStringList{no_unit_screen()}); // every field is told at first
        screens.clear();
    }
    void cleanup() {
        flow.reset();
        worker.reset();
    }

    // Each script word is one worker report or user action fed in by FlowScript. Each expected
    // string is one screen change. The column is named outcomes_ because QFETCH declares a local
    // with the column's name, and "outcomes" would hide the member that the lambda fills.
    void tells_each_step_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("outcomes_");
        QString const connected = status(text("status_devConn").arg("an R7"));
        QString const b4 = status(text("status_devRev").arg("an R7", "B4"));
        QString const b5 = status(text("status_devRev").arg("an R7", "B5"));
        QString const writing = status(text("status_writing").arg("R7", "B5"));
        QString const checking = status(text("status_checking").arg("R7"));
        // An offer alone gives no outcome yet; one comes when the unit leaves (see "gone with the
        // offer unanswered") or when the user declines.
        QTest::newRow("other revision: offered")
            << QStringList{"DevConn 43 B4"} << QStringList{connected, "offer=yes", b4}
            << QStringList();
        QTest::newRow("unknown revision: offered")
            << QStringList{"DevConn 43 -"}
            << QStringList{connected, "offer=yes",
                           status(text("status_devRevUnknown").arg("an R7"))}
            << QStringList();
        // A unit of another product is refused at once, with an outcome and no offer.
        QTest::newRow("other product: refused")
            << QStringList{"DevConn 4 A3"}
            << QStringList{status(text("status_devConn").arg("a Zeno-5")),
                           status(text("status_otherProduct").arg("a Zeno-5", "R7 Vantix"))}
            << QStringList{"refused other-product"};
        QTest::newRow("blank OTP: refused")
            << QStringList{"DevConn 0 -"} << QStringList{status(text("status_blankOTP"))}
            << QStringList{"refused blank-otp"};
        // A unit already at the desired revision is checked straight away, without an offer. One
        // change can carry several fields, here status and phase together.
        QTest::newRow("up to date: verified")
            << QStringList{"DevConn 43 B5", "FwUploadedMatches"}
            << QStringList{connected, checking + " phase=Uploading & verifying",
                           "phase=Done. Disconnect USB cable. " + b5}
            << QStringList{"done verified"};
        QTest::newRow("upgrade and verification")
            << QStringList{"DevConn 43 B4", "click",         "FwDownloading",    "FwDownloaded",
                           "NoDevConn",     "DevConn 43 B5", "FwUploadedMatches"}
            << QStringList{connected,
                           "offer=yes",
                           b4,
                           writing + " phase=Upgrading firmware",
                           restarting_screen(),
                           connected,
                           checking + " phase=Uploading & verifying",
                           "phase=Done. Disconnect USB cable. " + b5}
            << QStringList{"done verified"};
        // "Progress 2 50" is dropped because it belongs to phase 2 while phase 1 runs. "Progress 1
        // 30" is dropped because it is lower than 40. The restarting change carries no progress,
        // so the bar holds at 100. Phase 2 then starts again from its own values, 60 and 100.
        QTest::newRow("real progress: never back, only for its own phase, held on restart")
            << QStringList{"DevConn 43 B4", "click",         "FwDownloading", "Progress 2 50",
                           "Progress 1 0",  "Progress 1 40", "Progress 1 30", "Progress 1 100",
                           "FwDownloaded",  "NoDevConn",     "DevConn 43 B5", "Progress 2 60",
                           "Progress 2 100"}
            << QStringList{connected,
                           "offer=yes",
                           b4,
                           writing + " phase=Upgrading firmware",
                           "progress=0",
                           "progress=40",
                           "progress=100",
                           restarting_screen(),
                           connected,
                           checking + " phase=Uploading & verifying",
                           "progress=60",
                           "progress=100"}
            << QStringList();
        // Nothing was written to this unit, so a differing read-back offers the upgrade again
        // without an outcome. After a write, as in the next row, it is recorded as failed.
        QTest::newRow("differing read-back: offered again")
            << QStringList{"DevConn 43 B5", "FwUploadedDiffers"}
            << QStringList{connected, checking + " phase=Uploading & verifying", "offer=yes",
                           b5 + " phase=FW differs", status(text("status_verifyFailed").arg("R7"))}
            << QStringList();
        QTest::newRow("written, read back differs")
            << QStringList{"DevConn 43 B4", "click",         "FwDownloading",    "FwDownloaded",
                           "NoDevConn",     "DevConn 43 B5", "FwUploadedDiffers"}
            << QStringList{connected,
                           "offer=yes",
                           b4,
                           writing + " phase=Upgrading firmware",
                           restarting_screen(),
                           connected,
                           checking + " phase=Uploading & verifying",
                           "offer=yes",
                           b5 + " phase=FW differs",
                           status(text("status_verifyFailed").arg("R7"))}
            << QStringList{"failed check-differs"};
        // After the failed write the screen falls back to no unit. Once the unit returns it is
        // offered again, and the status names the exit code, 74. The failure is recorded once.
        QTest::newRow("failed write: told until written again")
            << QStringList{"DevConn 43 B4", "click",     "FwDownloading", "FwDownloadFailed 74",
                           "FwDownloaded",  "NoDevConn", "DevConn 43 B4"}
            << QStringList{connected,
                           "offer=yes",
                           b4,
                           writing + " phase=Upgrading firmware",
                           no_unit_screen(),
                           connected,
                           "offer=yes",
                           b4,
                           status(text("status_writeFailed").arg("R7").arg(74))}
            << QStringList{"failed write-exit-74"};
        // With no unit shown, a problem gives its outcome at once, and "UnitProblem 0" returns the
        // status to no unit.
        QTest::newRow("unit problem, until gone")
            << QStringList{"UnitProblem 1", "UnitProblem 0"}
            << QStringList{status(text("status_severalDevs")), status(text("status_noDev"))}
            << QStringList{"unusable several-units"};
        QTest::newRow("no access")
            << QStringList{"UnitProblem 2"} << QStringList{status(text("status_devNoAccess"))}
            << QStringList{"unusable no-access"};
        QTest::newRow("unreadable")
            << QStringList{"UnitProblem 3"} << QStringList{status(text("status_devUnreadable"))}
            << QStringList{"unusable unreadable"};
        QTest::newRow("serial number no boot loader reports")
            << QStringList{"UnitProblem 4"} << QStringList{status(text("status_devBadSerial"))}
            << QStringList{"unusable bad-serial"};
        QTest::newRow("temporary folder full before judging")
            << QStringList{"UnitProblem 5"} << QStringList{status(text("status_hostDisk"))}
            << QStringList{"unusable host-disk"};
        // The problem arrives while a unit is shown. The offer is withdrawn at once, but the
        // problem's status waits until the unit is gone. Only the shown unit's "offered" outcome
        // is recorded, not one for the problem.
        QTest::newRow("unit problem of a unit still shown: told once it is gone")
            << QStringList{"DevConn 43 B4", "UnitProblem 1", "NoDevConn"}
            << QStringList{connected, "offer=yes", b4, offer_withdrawn(),
                           status(text("status_severalDevs"))}
            << QStringList{"offered upgrade-offered"};
        QTest::newRow("check not made: nothing offered")
            << QStringList{"DevConn 43 B5", "FwCheckNotMade"}
            << QStringList{connected, checking + " phase=Uploading & verifying",
                           status(text("status_checkNotMade").arg("R7")) + " phase=none"}
            << QStringList{"failed host-disk"};
        QTest::newRow("gone with the offer unanswered: offered")
            << QStringList{"DevConn 43 B4", "NoDevConn"}
            << QStringList{connected, "offer=yes", b4, offer_withdrawn()}
            << QStringList{"offered upgrade-offered"};
        // A written unit that is restarting has no outcome until it is read again or the user
        // gives up on it (see "written unit not back").
        QTest::newRow("written unit restarting: no outcome yet")
            << QStringList{"DevConn 43 B4", "click", "FwDownloading", "FwDownloaded", "NoDevConn"}
            << QStringList{connected, "offer=yes", b4, writing + " phase=Upgrading firmware",
                           restarting_screen()}
            << QStringList();
    }
    void tells_each_step() {
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, outcomes_);
        FlowScript(*worker, *flow).run(script);
        QCOMPARE(screens, expected);
        QCOMPARE(outcomes, outcomes_);
    }

    // The texts of ending during a transfer stand here too, for both views.
    void ending_during_a_transfer() {
        // The script stops right after the click, and screens is cleared, so only the ending's
        // changes are compared.
        FlowScript(*worker, *flow).run({"DevConn 43 B4", "click"});
        screens.clear();
        // Finishing a transfer tells a new status and withdraws the offer; stopping tells another
        // status and clears the phase.
        presenter->show_finishing_transfer();
        QCOMPARE(screens, QStringList{status(text("status_finishingTransfer")) + " offer=no"});
        presenter->show_stopped_during_transfer();
        QCOMPARE(screens.last(), status(text("status_stoppedDuringTransfer")) + " phase=none");
        presenter->outcomes()->stopped_during_transfer();
        QCOMPARE(outcomes, QStringList{"failed stopped"});
        // Without a window, the second request is a signal, not a key.
        presenter->show_finishing_transfer(Settings::StatusTexts::StopAdvice::by_signal);
        QCOMPARE(screens.last(),
                 status(text("status_finishingTransferSignal"))); // offer: no already
    }

    // What a written unit's outcome says it runs is what was read after the write, or nothing;
    // a write the tool ended for its silence has no exit code of dfu-util's.
    void written_unit_records_what_was_read_after_the_write_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("exit_code"); // -1: none
        QStringList const written{"DevConn 43 B4", "click", "FwDownloading"};
        QTest::newRow("failed write, read again")
            << written +
                   QStringList{"FwDownloadFailed 74", "FwDownloaded", "NoDevConn", "DevConn 43 B4"}
            << false << "failed write-exit-74"
            << "B4" << 74;
        // A failure code of -2 is recorded as "stalled" with no exit code, unlike 74, which is
        // kept.
        QTest::newRow("stalled write, read again")
            << written +
                   QStringList{"FwDownloadFailed -2", "FwDownloaded", "NoDevConn", "DevConn 43 B4"}
            << false << "failed stalled"
            << "B4" << -1;
        // cut_short after the write, before the unit is read again, leaves revision_after empty.
        // Once the unit has been read at B5, that revision is kept even though the check never
        // ran.
        QTest::newRow("written, stopped before it was read again")
            << written + QStringList{"FwDownloaded"} << true << "failed stopped-before-check"
            << "" << -1;
        QTest::newRow("written, back, stopped before the check")
            << written + QStringList{"FwDownloaded", "NoDevConn", "DevConn 43 B5"} << true
            << "failed stopped-before-check"
            << "B5" << -1;
    }
    void written_unit_records_what_was_read_after_the_write() {
        QFETCH(QStringList, script);
        QFETCH(bool, cut);
        QFETCH(QString, outcome);
        QFETCH(QString, after);
        QFETCH(int, exit_code);
        FlowScript(*worker, *flow).run(script);
        if (cut)
            presenter->outcomes()->cut_short();
        QCOMPARE(outcomes, QStringList{outcome});
        QVERIFY(last_outcome && last_outcome->unit);
        QCOMPARE(last_outcome->unit->revision_after, after);
        QCOMPARE(last_outcome->exit_code,
                 exit_code < 0 ? std::nullopt : std::optional<int>(exit_code));
    }

    // What the station settles: an offer not taken, a written unit that never came back, a stop.
    void settled_by_the_user_data() {
        // "decline" and "give up" each call their own method; any other answer calls cut_short.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        QStringList const written{"DevConn 43 B4", "click", "FwDownloading", "FwDownloaded",
                                  "NoDevConn"};
        QTest::newRow("offer declined") << QStringList{"DevConn 43 B4"} << "decline"
                                        << "offered upgrade-offered";
        QTest::newRow("differing check declined")
            << QStringList{"DevConn 43 B5", "FwUploadedDiffers"} << "decline"
            << "failed check-differs";
        QTest::newRow("written unit not back") << written << "give up"
                                               << "failed not-back";
        // Where the cut falls decides the reason. After the click it is stopped-before-write,
        // after the write has begun it is stopped-before-check, and during a check of an
        // up-to-date unit it is plain stopped.
        QTest::newRow("cut after the click") << QStringList{"DevConn 43 B4", "click"} << "cut"
                                             << "failed stopped-before-write";
        QTest::newRow("cut after the write began")
            << QStringList{"DevConn 43 B4", "click", "FwDownloading"} << "cut"
            << "failed stopped-before-check";
        QTest::newRow("cut during the check") << QStringList{"DevConn 43 B5"} << "cut"
                                              << "failed stopped";
    }
    void settled_by_the_user() {
        QFETCH(QStringList, script);
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        FlowScript(*worker, *flow).run(script);
        Presentation::UnitOutcomes* const units = presenter->outcomes();
        // No outcome may come from the script alone, so the one compared below must come from the
        // user's answer.
        QVERIFY(outcomes.isEmpty());
        if (answer == "decline")
            units->decline_offer();
        else if (answer == "give up")
            units->give_up_on_written_unit();
        else
            units->cut_short();
        QCOMPARE(outcomes, QStringList{outcome});
    }
};

// No widgets are built; the presenter and flow run on a GUI-less application.
QTEST_GUILESS_MAIN(PresenterTest)
#include "tst_presenter.moc"
