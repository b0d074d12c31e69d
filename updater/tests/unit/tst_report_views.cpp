// The two views of the presenter: headless mode's report lines, and the same steps in the main
// window, which must show what the report says, in the same order.

#include "app/headless_view.h"
#include "gui/install_button.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "gui/progress_bar.h"
#include "gui/window_screen.h"
#include "presentation/presenter.h"
#include "settings/plain_line.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/carried_settings.h"
#include "support/flow_script.h"
#include "support/stream_capture.h"

#include <QLabel>
#include <QtTest>

#include <memory>

using Presentation::Field;
using Presentation::Phase;
using Presentation::Result;

// Declaring both as metatypes lets QTest hold them in data columns and lets QFETCH read them back
// in the data-driven tests below.
Q_DECLARE_METATYPE(Presentation::ScreenChange)
Q_DECLARE_METATYPE(Presentation::Outcome)

namespace {

// Pairs a screen's status, phase and offer with the fields that count as changed. Only the listed
// fields are expected to print, so a screen with values but an empty list prints nothing, as the
// last screen_lines row shows.
Presentation::ScreenChange change_of(QString status, Phase phase, bool offered,
                                     QVector<Field> changed) {
    return {Presentation::Screen{std::move(status), phase, offered}, std::move(changed)};
}

// Every unit gets the same serial, and its clock starts here. The summary's seconds then count
// from this call, which is why the first outcome row expects "seconds=0." and the others only
// "seconds=".
UnitRecord unit_record(QString const& product, QString const& before, QString const& after) {
    UnitRecord unit{"3276386A3139", product, before, after, QElapsedTimer(), VisitSeconds()};
    unit.clock.start();
    return unit;
}

// What the window shows, as the report would say it: the bar's text while it is shown ("FW
// differs" stays named when the bar hides), the status line as plain text, the button's state.
class WindowWatch {
public:
    explicit WindowWatch(MainWindow* window) : window(window) {}

    // What changed since the last look, sorted: the window's order within one step is not seen.
    QStringList look() {
        // The list is cleared on each look, so only fields whose value moved since the previous
        // look are returned. The stored status, phase and offer start empty, so the first look
        // names every field whose value is not empty.
        seen.clear();
        ProgressBar const* bar = window->progress_bar;
        QString const bar_text =
            bar->isVisible() || bar->format() == "FW differs" ? bar->format() : QString("none");
        note("status: ", Settings::plain_line(window->status_label->text()), status);
        note("phase: ", bar_text, phase);
        note("offer: ", window->install_button->isEnabled() ? "yes" : "no", offer);
        // Sorting makes the order of fields within one step irrelevant. The reported lines of each
        // step are sorted the same way before the two are compared.
        seen.sort();
        return seen;
    }

private:
    // Only a value that differs from the last one seen is noted, and it becomes the new last
    // value. A field that stays the same over several looks adds nothing after the first.
    void note(QString const& key, QString const& value, QString& last) {
        if (value == last)
            return;
        last = value;
        seen << key + value;
    }

    MainWindow* window;
    QStringList seen;
    QString status, phase, offer;
};

} // namespace

class ReportViewsTest : public QObject {
    Q_OBJECT

private slots:
    // The window, the worker and the flow in both_views_tell_the_same are all built from these
    // settings, so every test stops here if they cannot be set up.
    void initTestCase() { QVERIFY(setup_carried_settings(settings)); }

    void screen_lines_data() {
        QTest::addColumn<Presentation::ScreenChange>("change");
        QTest::addColumn<QStringList>("lines");
        // The status loses its markup: tags are dropped, <br> becomes a space and &amp; becomes &.
        QTest::newRow("markup as plain text")
            << change_of("Connected to an <b>R7</b>.<br>Click &amp; wait", Phase::none, false,
                         {Field::status})
            << QStringList{"status: Connected to an R7. Click & wait"};
        // Lines follow the order of the changed list, not a fixed field order. The done phase
        // prints its own sentence instead of its name.
        QTest::newRow("fields in the order they changed")
            << change_of("x", Phase::done, true, {Field::phase, Field::status, Field::offer})
            << QStringList{"phase: Done. Disconnect USB cable.", "status: x", "offer: yes"};
        // With Phase::none the bar line reads "none", and an offer that is not made reads "no".
        QTest::newRow("no bar") << change_of("x", Phase::none, false, {Field::phase, Field::offer})
                                << QStringList{"phase: none", "offer: no"};
        QTest::newRow("each phase's text") << change_of("x", Phase::writing, false, {Field::phase})
                                           << QStringList{"phase: Upgrading firmware"};
        QTest::newRow("differs") << change_of("x", Phase::differs, true, {Field::phase})
                                 << QStringList{"phase: FW differs"};
        QTest::newRow("unchanged fields print nothing")
            << change_of("x", Phase::verifying, true, {}) << QStringList();
    }
    void screen_lines() {
        QFETCH(Presentation::ScreenChange, change);
        QFETCH(QStringList, lines);
        // Only lines starting with a field key are compared, because other output, such as the
        // test's own log, can share standard output.
        StreamCapture out(stdout);
        headless_view::show(change);
        QCOMPARE(out.lines().filter(QRegularExpression("^(status|phase|offer): ")), lines);
    }

    // One summary per unit; results without a unit have no summary, an offer no result line.
    void outcome_lines_data() {
        QTest::addColumn<Presentation::Outcome>("outcome");
        QTest::addColumn<QStringList>("starts");
        // Expected lines are prefixes, since the seconds depend on timing. The first row checks
        // only that the count starts "0.", and the others stop at "seconds=".
        QTest::newRow("done")
            << Presentation::Outcome{Result::done, "verified", unit_record("R7", "B4", "B5"),
                                     std::nullopt}
            << QStringList{"result: done reason=verified",
                           "unit: serial=3276386A3139 product=R7 before=B4 after=B5 result=done "
                           "seconds=0."};
        // Empty revisions print as "unknown", and the space in the product becomes an underscore,
        // so each key=value stays one word. The reason and the fourth field come from the outcome
        // itself.
        QTest::newRow("unknown revision, spaces")
            << Presentation::Outcome{Result::failed, "write-exit-74",
                                     unit_record("R7 Vantix", "", ""), 74}
            << QStringList{"result: failed reason=write-exit-74",
                           "unit: serial=3276386A3139 product=R7_Vantix before=unknown "
                           "after=unknown result=failed seconds="};
        // The literal is split after \x01 so that the 5 is not read as part of the hex escape. The
        // unit's control characters print as \x and two hex digits, while its backslash is printed
        // as it stands.
        QTest::newRow("control characters a unit reported")
            << Presentation::Outcome{Result::done, "verified",
                                     unit_record("R7", "B4",
                                                 QString("B\x01"
                                                         "5\x7F\\")),
                                     std::nullopt}
            << QStringList{"result: done reason=verified",
                           "unit: serial=3276386A3139 product=R7 before=B4 after=B\\x015\\x7F\\ "
                           "result=done"};
        // An offer prints the unit summary but no result line.
        QTest::newRow("offered") << Presentation::Outcome{Result::offered, "upgrade-offered",
                                                          unit_record("R7", "B4", "B4"),
                                                          std::nullopt}
                                 << QStringList{"unit: serial=3276386A3139 product=R7 before=B4 "
                                                "after=B4 result=offered seconds="};
        // Without a unit only the result line is printed. no_unit below is spelled with a hyphen
        // in the report.
        QTest::newRow("unusable") << Presentation::Outcome{Result::unusable, "several-units",
                                                           std::nullopt, std::nullopt}
                                  << QStringList{"result: unusable reason=several-units"};
        QTest::newRow("no unit") << Presentation::Outcome{Result::no_unit, "wait-limit",
                                                          std::nullopt, std::nullopt}
                                 << QStringList{"result: no-unit reason=wait-limit"};
    }
    void outcome_lines() {
        QFETCH(Presentation::Outcome, outcome);
        QFETCH(QStringList, starts);
        StreamCapture out(stdout);
        headless_view::show(outcome);
        QStringList const lines = out.lines().filter(QRegularExpression("^(result|unit): "));
        // The counts must match first, so a missing or extra line fails even when every present
        // line starts correctly.
        QCOMPARE(lines.size(), starts.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(starts[i]), qPrintable(lines[i]));
    }

    // The same script through both views: the report names every status, phase and offer the
    // window shows, in the order the window shows them.
    void both_views_tell_the_same_data() {
        QTest::addColumn<QStringList>("script");
        // Each entry is one event that FlowScript feeds to the worker and the flow in turn. Every
        // row ends with each step the window showed checked against its report lines.
        QTest::newRow("upgrade and verification")
            << QStringList{"DevConn 43 B4", "click",         "FwDownloading",     "FwDownloaded",
                           "NoDevConn",     "DevConn 43 B5", "FwUploadedMatches", "NoDevConn"};
        QTest::newRow("failed write, then a differing read-back")
            << QStringList{"DevConn 43 B4", "click",     "FwDownloading", "FwDownloadFailed 74",
                           "FwDownloaded",  "NoDevConn", "DevConn 43 B5", "FwUploadedDiffers"};
        QTest::newRow("refused units and problems")
            << QStringList{"DevConn 4 A3", "NoDevConn",     "DevConn 0 -",
                           "NoDevConn",    "UnitProblem 1", "UnitProblem 0"};
        QTest::newRow("check not made")
            << QStringList{"DevConn 43 B5", "FwCheckNotMade", "NoDevConn"};
    }
    void both_views_tell_the_same() {
        QFETCH(QStringList, script);
        std::unique_ptr<MainWindow> window(MainWindow_factory(&settings, nullptr, false));
        window->show();
        SM_A worker("a.dfu", "a.bin", "up.bin", nullptr);
        SM_B flow(&worker, settings.desired_type, settings.desired_revision);
        flow.judging_trace_to_log = true; // standard output is the report
        auto* presenter = new Presentation::Presenter(&flow, settings.gui, &flow);
        WindowWatch watch(window.get());
        StreamCapture out(stdout);
        QList<QStringList> shown, reported;
        int lines_read = 0;
        // Each screen change is applied to the window and looked at, and then printed headlessly.
        // The two resulting lists of one step are stored side by side.
        connect(presenter, &Presentation::Presenter::screen_changed, this,
                [&](Presentation::ScreenChange const& change) {
                    window_screen::show(window.get(), change);
                    shown << watch.look();
                    headless_view::show(change);
                    // The test's own log shares the stream.
                    QStringList const lines =
                        out.lines().filter(QRegularExpression("^(status|phase|offer): "));
                    // lines_read counts the filtered report lines seen so far, so mid keeps only
                    // this step's lines. Filtering before counting keeps unrelated log lines from
                    // shifting the count.
                    QStringList step = lines.mid(lines_read);
                    lines_read = lines.size();
                    step.sort();
                    reported << step;
                });
        // Starting and settling before the script records the flow's first screen as a step of its
        // own.
        flow.start();
        FlowScript::settle();
        FlowScript(worker, flow).run(script);
        // At least one more step than events is required, so the comparison cannot pass on two
        // empty or nearly empty lists.
        QVERIFY(shown.size() > script.size());
        // Equal lists mean that every step's window changes appear in that step's report lines,
        // with the steps in the same order.
        QCOMPARE(shown, reported);
    }
};

// The window needs a full application, unlike the GUI-less main of the other two suites.
QTEST_MAIN(ReportViewsTest)
#include "tst_report_views.moc"
