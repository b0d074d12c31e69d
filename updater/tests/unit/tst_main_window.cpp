// The main window built from the carried settings: labels, button, bar, marker, keys, slots.
// With UPDATER_SCREENSHOT set to a file name, the window in simulator mode is saved there.

#include "files/platform.h"
#include "files/resource_bundles.h"
#include "gui/circle.h"
#include "gui/fonts.h"
#include "gui/install_button.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "gui/progress_bar.h"
#include "settings/settings.h"
#include "support/child_run.h"
#include "support/message_log.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Builds the settings most tests share. The GUI part is read from the carried settings path, and
// the desired name, type and revision are filled in by hand. The name is what label "2" inserts
// into its template, and "B5" is what label "4" shows as the firmware version.
Settings::Settings carried_settings() {
    Settings::Settings record;
    record.gui = Settings::make_GUI(Settings::carried_settings_path);
    record.desired_name = "R7 Vantix";
    record.desired_type = Device::Type(43);
    record.desired_revision = "B5";
    return record;
}

// Only the GUI part is set from the given JSON text, and every other field keeps its default. This
// lets a test hand the factory a label list that is deliberately incomplete or defective.
Settings::Settings settings_from(QString const& json) {
    Settings::Settings record;
    record.gui = Settings::GUI(json);
    return record;
}

// The factory's raw pointer goes into a unique_ptr, so each test or row destroys its own window
// when it ends. The record is passed by address, so the caller's record must be alive for the
// call.
std::unique_ptr<MainWindow> make_window(Settings::Settings const& record, bool sim_mode = false) {
    return std::unique_ptr<MainWindow>(MainWindow_factory(&record, nullptr, sim_mode));
}

// The labels the window made, by their settings ids, in creation order.
QStringList label_ids(MainWindow const& window) {
    // Only direct children are searched, so labels nested inside other widgets are not counted. Qt
    // returns children in the order they were added, which is why the ids come back in creation
    // order.
    QStringList ids;
    for (QLabel const* label : window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        ids << label->objectName();
    return ids;
}

// Returns null when no direct child has that object name.
QLabel* label(MainWindow const& window, QString const& id) {
    return window.findChild<QLabel*>(id, Qt::FindDirectChildrenOnly);
}

// The window's measures are given for a 96 DPI screen and scaled by the screen's logical DPI
// / 96 (1.0 on macOS); the offscreen screen reports 100 DPI.
double screen_scale() {
    if (support_misc::compiled_for_platform(support_misc::macOS))
        return 1.0;
    // With the offscreen screen's 100 DPI, the factor is 100 / 96, about 1.0417.
    return QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0;
}
// Truncates toward zero. At 100 DPI, length(228) = int(237.5) = 237 and length(25) = int(26.04) =
// 26. Lengths must be computed this way to match the window's own truncated sizes.
int length(int unscaled) {
    return int(unscaled * screen_scale());
}
// Rounds each coordinate rather than truncating. At 100 DPI, point(480, 407) gives (500, 424),
// because 423.96 rounds up to 424.
QPoint point(int x, int y) {
    return QPoint(qRound(x * screen_scale()), qRound(y * screen_scale()));
}
// All four values go through length, so they are truncated. At 100 DPI, rect(207, 417, 250, 40)
// gives (215, 434, 260, 41).
QRect rect(int x, int y, int width, int height) {
    return QRect(length(x), length(y), length(width), length(height));
}

} // namespace

// The member initializer below uses the comma operator so the resource bundles are registered
// before carried_settings() reads from the carried path. Both run when the test object is built,
// before initTestCase. The same `carried` record then serves every slot.
class MainWindowTest : public QObject {
    Q_OBJECT

    Settings::Settings const carried = (Files::register_resource_bundles(), carried_settings());

private slots:
    // Fonts are set up once, before the first window is built.
    void initTestCase() { support::setup_fonts(); }
    // Qt's own debug categories, switched on by MessageLog, would flood the output.
    void cleanup() { QLoggingCategory::setFilterRules("qt.*.debug=false"); }

    // Both rows expect the same seven settings labels in creation order. In simulator mode the
    // "sim_mode" label is expected last, so it must be created after all the labels from the
    // settings.
    void carried_labels_data() {
        QTest::addColumn<bool>("sim_mode");
        QTest::addColumn<QStringList>("ids");
        QStringList const ids{"2", "4", "5", "7a", "7b", "9", "status_noDev"};
        QTest::newRow("real device") << false << ids;
        QTest::newRow("simulator") << true << QStringList(ids) + QStringList{"sim_mode"};
    }
    // status_label must be the very QLabel created for "status_noDev", not merely a label with the
    // same text.
    void carried_labels() {
        QFETCH(bool, sim_mode);
        auto window = make_window(carried, sim_mode);
        QTEST(label_ids(*window), "ids");
        QCOMPARE(window->status_label, label(*window, "status_noDev"));
        if (sim_mode) {
            QCOMPARE(label(*window, "sim_mode")->text(), QString("Simulator mode"));
            QCOMPARE(label(*window, "sim_mode")->pos(), point(480, 407));
        }
    }

    // Label "2" must equal the settings template with %1 replaced by the desired name, so the
    // template itself decides the rest of the text. Label "4" is right-aligned and has its width
    // forced to length(228). That is the same override the factory logs in
    // factory_logs_the_disabled_button.
    void product_and_revision_labels() {
        auto window = make_window(carried);
        QLabel const* product = label(*window, "2");
        QCOMPARE(product->text(), carried.gui.text("2").arg("R7 Vantix"));
        QVERIFY(product->text().contains("Firmware upgrade"));
        QCOMPARE(product->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(product->pos(), point(37, 32));

        QLabel const* revision = label(*window, "4");
        QCOMPARE(revision->text(),
                 QString("<span style=\"font-size:20pt\">\nFirmware version:\n<br>\nB5</span>"));
        QCOMPARE(revision->alignment(), Qt::AlignRight | Qt::AlignTop);
        QCOMPARE(revision->width(), length(228));
        QCOMPARE(revision->pos(), point(400, 32));
    }

    // The text has one line break, so the label must be exactly two line heights tall. Its width
    // must at least fit the longer second line in the label's own font.
    void plain_label_is_sized_to_its_lines() {
        auto window = make_window(carried);
        QLabel const* steps = label(*window, "5");
        QFontMetrics const metrics(steps->font());
        QCOMPARE(steps->text(), QString("Follow the steps below\nto upgrade your product."));
        QCOMPARE(steps->font().family(), QString("Inter"));
        QCOMPARE(steps->height(), 2 * metrics.height());
        QVERIFY(steps->width() >= metrics.horizontalAdvance("to upgrade your product."));
        QVERIFY(steps->styleSheet().contains("rgba(175,175,175,100%)"));
    }

    // The window size is fixed, since its minimum and maximum sizes are equal. It sits 50 scaled
    // pixels below the screen top and is centred within one pixel, which allows for odd
    // differences after rounding. The button and the progress bar share one rectangle: the bar
    // stays hidden until it takes the button's place. The only circle is centred at point(370,
    // 233) with radius length(25). At 100 DPI that is centre (385, 243) and radius 26, giving the
    // rectangle (359, 217, 52, 52).
    void geometry() {
        auto window = make_window(carried);
        QCOMPARE(window->scale, screen_scale());
        QCOMPARE(window->size(), QSize(length(665), length(517)));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QRect const screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(window->geometry().top(), screen.top() + qRound(50 * screen_scale()));
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);

        InstallButton const* button = window->install_button;
        QCOMPARE(button->geometry(), rect(207, 417, 250, 40));
        QCOMPARE(button->text(), QString("4. Click here to start upgrade"));
        QCOMPARE(button->objectName(), QString("GUI_8"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(window->progress_bar->geometry(), rect(207, 417, 250, 40));
        QVERIFY(window->progress_bar->isHidden());

        QList<Circle*> const circles = window->findChildren<Circle*>();
        QCOMPARE(circles.size(), 1);
        int const radius = length(25);
        QCOMPARE(circles.first()->geometry(),
                 QRect(point(370, 233) - QPoint(radius, radius), QSize(2 * radius, 2 * radius)));
    }

    void factory_logs_the_disabled_button() {
        // The log is created before the window, so it captures what the factory writes while
        // building it.
        MessageLog log;
        auto window = make_window(carried);
        QStringList const mode = log.starting_with("info: MainWindow downloadMode") +
                                 log.starting_with("info: Download ");
        QCOMPARE(mode, (QStringList{"info: MainWindow downloadMode: setEnabled false",
                                    "info: Download  disabled"}));
        // The expected message still holds a literal %1 where label "4" shows the revision. So the
        // width override is logged for the settings text before the revision is filled in.
        QString const width = QString("info: Overriding width to  %1 for text: ").arg(length(228));
        QCOMPARE(log.starting_with(width),
                 QStringList{width + "\"<span style=\\\"font-size:20pt\\\">\\nFirmware "
                                     "version:\\n<br>\\n%1</span>\""});
    }

    // "finished" counts emissions of MainWindow::finished, and "enabled" is the button state after
    // the presses. Q and Escape emit finished once, with or without a modifier. A, Ctrl+A and B
    // emit nothing.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("finished");

        // The install button's override is for service builds; this build is not one.
        QTest::newRow("A") << int(Qt::Key_A) << int(Qt::NoModifier) << 1 << false << 0;
        QTest::newRow("A twice") << int(Qt::Key_A) << int(Qt::NoModifier) << 2 << false << 0;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << 1 << false << 0;
        QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << 1 << false << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 1 << false << 1;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << 1 << false << 1;
        QTest::newRow("Shift+Escape")
            << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << 1 << false << 1;
        QTest::newRow("B") << int(Qt::Key_B) << int(Qt::NoModifier) << 1 << false << 0;
    }
    // The window is still visible after finished is emitted, so the signal alone does not close
    // it.
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        auto window = make_window(carried);
        QSignalSpy finished(window.get(), &MainWindow::finished);

        for (int i = 0; i < presses; ++i)
            QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QTEST(window->install_button->isEnabled(), "enabled");
        QTEST(int(finished.count()), "finished");
        QVERIFY(window->isVisible());
    }

    // Without a service build, A leaves an offered button as it is, as well as a refused one.
    void A_leaves_an_offer_as_it_is() {
        MessageLog log; // outlives the window, so that its end is not logged
        auto window = make_window(carried);
        // The button is enabled first and the log is cleared afterwards. That way the check sees
        // only what the A key produces, on a button that is already offered.
        window->enableDownload();
        log.clear();
        QTest::keyClick(window.get(), Qt::Key_A);
        QVERIFY(window->install_button->isEnabled());
        QCOMPARE(log.starting_with("info: Download "), QStringList());
    }

    // Every request emits downloadModeChanged, even the second enable, which changes nothing. The
    // count is four: enable, enable, toggle, disable. toggle on an enabled button disables it.
    void slots_announce_every_request() {
        auto window = make_window(carried);
        QSignalSpy changed(window.get(), &MainWindow::downloadModeChanged);
        window->enableDownload();
        window->enableDownload();
        QVERIFY(window->install_button->isEnabled());
        window->toggleDownload();
        QVERIFY(!window->install_button->isEnabled());
        window->disableDownload();
        QVERIFY(!window->install_button->isEnabled());
        QCOMPARE(changed.count(), 4);
    }

    void install_click_is_logged() {
        MessageLog log;
        auto window = make_window(carried);
        // The button is enabled first, because a disabled widget does not receive mouse clicks.
        window->enableDownload();
        log.clear();
        QTest::mouseClick(window->install_button, Qt::LeftButton);
        QCOMPARE(log.starting_with("info: "), QStringList{"info: Install clicked"});
    }

    // Three defects are fed in. A label with "create": false is not made, the label given position
    // (0, 50) still lands at the origin, and a label with empty text is not made. Without its
    // label, status_label stays null. The settings name no button text, so the button's text is
    // empty.
    void defective_settings_give_fewer_widgets() {
        auto const record = settings_from(R"({"labels": [
            {"id": "status_noDev", "text": "no unit", "create": false},
            {"id": "x", "text": "left at the origin", "position": {"x": 0, "y": 50}},
            {"id": "empty", "text": ""}]})");
        auto window = make_window(record);
        QCOMPARE(label_ids(*window), QStringList{"x"});
        QCOMPARE(label(*window, "x")->pos(), QPoint(0, 0));
        QCOMPARE(window->status_label, nullptr);
        QCOMPARE(window->install_button->text(), QString());
    }

    void missing_status_text_stops_the_program() {
        // run_child reruns this executable for the named slot in a child process. The child must
        // crash, and its output must carry the abort message. The parent therefore survives the
        // abort and can check it.
        ChildResult const child = run_child("missing_status_text_child");
        QVERIFY(child.crashed);
        QVERIFY2(child.output.contains("No message with id 'status_noDev' found, aborting"),
                 qPrintable(child.output));
    }
    void missing_status_text_child() {
        // A normal run skips this slot; only the child started by the test above reaches
        // make_window.
        if (!child_mode())
            QSKIP("runs in a child process of missing_status_text_stops_the_program");
        // Here the status label has empty text, which aborts. In
        // defective_settings_give_fewer_widgets it has "create": false, which only leaves
        // status_label null.
        auto const record = settings_from(R"({"labels": [{"id": "status_noDev", "text": ""}]})");
        make_window(record);
    }

    void screenshot() {
        QString const path = qEnvironmentVariable("UPDATER_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("set UPDATER_SCREENSHOT to a file name to save the window");
        // The window is never shown. grab() renders it anyway, in simulator mode so that the extra
        // label appears. The save result is checked so a path that cannot be written fails the
        // test.
        auto window = make_window(carried, true);
        window->setWindowTitle("Brelmor Firmware Upgrade Tool");
        QVERIFY(window->grab().save(path));
    }
};

// QTEST_MAIN builds a widget application, which the window needs; the two GUI-less tests do
// without it.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
