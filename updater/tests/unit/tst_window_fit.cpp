// The main window fitted to its screen: the fit itself for screens of every kind, texts drawn
// smaller by the same ratio, and the whole window built on a screen too small for it (the
// offscreen screen, 800x600, at 192 DPI: the DPI asks for scale 2).

#include "files/resource_bundles.h"
#include "gui/circle.h"
#include "gui/font_scaling.h"
#include "gui/fonts.h"
#include "gui/install_button.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "gui/progress_bar.h"
#include "gui/window_fit.h"
#include "gui/window_screen.h"
#include "settings/settings.h"
#include "support/carried_settings.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include <memory>

namespace {

// The window's design size in pixels at scale 1; every expected geometry below is this size times
// the scale, truncated, e.g. 665 x 1.5 = 997.5 gives 997.
QSize const base_size(665, 517);
// The design gap above the window, scaled with it (75 at 1.5); it shrinks to whatever room is left
// and is never taken from the window's own size.
int const downward_shift = 50;

// Where a label draws its text, in the window: its size hint aligned within the label.
QRect drawn_text(QLabel const* label) {
    // Bounding the hint by the label's size keeps the returned rectangle inside the label even
    // when the text would want more room than it was given.
    QSize const hint = label->sizeHint().boundedTo(label->size());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), hint,
                               label->geometry());
}

} // namespace

// Lets QMargins be a column type for QTest::addColumn and QFETCH in fit_data.
Q_DECLARE_METATYPE(QMargins)

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test: the bundles and fonts must be registered before any label, font
    // or window below is built from them.
    void initTestCase() {
        Files::register_resource_bundles();
        support::setup_fonts();
    }

    // Columns: the scale the DPI asks for, the window frame's margins, the screen's available
    // area, the scale expected and the expected client geometry, frame excluded.
    void fit_data() {
        QTest::addColumn<double>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("geometry");

        // Centred across: (1920 - 665) / 2 = 627.5 gives x 627; y is the full shift of 50.
        QTest::newRow("big screen: as designed")
            << 1.0 << QMargins() << QRect(0, 0, 1920, 1080) << 1.0 << QRect(627, 50, 665, 517);
        QTest::newRow("big screen at 1.5: as designed")
            << 1.5 << QMargins() << QRect(0, 0, 2560, 1440) << 1.5 << QRect(781, 75, 997, 775);
        // The height limits: scale 500/517, width 665 x 500/517 = 643.1 gives 643, x (800 - 643) /
        // 2 = 78, and with no height left over the shift becomes 0.
        QTest::newRow("1600x1000 at scale factor 2: 800x500, no room for the shift")
            << 1.0 << QMargins() << QRect(0, 0, 800, 500) << 500.0 / 517 << QRect(78, 0, 643, 500);
        QTest::newRow("1366x768 at 1.5: height decides")
            << 1.5 << QMargins() << QRect(0, 0, 1366, 768) << 768.0 / 517
            << QRect(189, 0, 987, 768);
        QTest::newRow("1600x1000 at 2") << 2.0 << QMargins() << QRect(0, 0, 1600, 1000)
                                        << 1000.0 / 517 << QRect(157, 0, 1286, 1000);
        QTest::newRow("second monitor at x=1920")
            << 1.0 << QMargins() << QRect(1920, 0, 1280, 1024) << 1.0 << QRect(2227, 50, 665, 517);
        QTest::newRow("second monitor above and left")
            << 1.0 << QMargins() << QRect(-1280, -1024, 1280, 1024) << 1.0
            << QRect(-973, -974, 665, 517);
        QTest::newRow("top panel, room for the whole shift")
            << 1.0 << QMargins() << QRect(0, 27, 1366, 741) << 1.0 << QRect(350, 77, 665, 517);
        // At 1.4 the window is 723 high, leaving 741 - 723 = 18 of the 70-pixel shift, so y is 27
        // + 18 = 45.
        QTest::newRow("top panel, the shift shrinks")
            << 1.4 << QMargins() << QRect(0, 27, 1366, 741) << 1.4 << QRect(217, 45, 931, 723);
        // The frame takes 34 of the 768 rows, so scale is 734/517; the framed width 944 + 8 is
        // centred at 207, and the client starts 4 further right.
        QTest::newRow("frame: it counts in the room and the placing")
            << 1.5 << QMargins(4, 30, 4, 4) << QRect(0, 0, 1366, 768) << 734.0 / 517
            << QRect(211, 30, 944, 734);
        QTest::newRow("frame on a big screen: as designed")
            << 1.0 << QMargins(5, 25, 5, 5) << QRect(0, 0, 1920, 1080) << 1.0
            << QRect(627, 50, 665, 517);
        // With a 60-pixel title the frame's top would sit above the screen with only the 50-pixel
        // shift, so the client goes to y 60.
        QTest::newRow("title taller than the shift: just below it")
            << 1.0 << QMargins(5, 60, 5, 5) << QRect(0, 0, 1920, 1080) << 1.0
            << QRect(627, 60, 665, 517);
        // Centred at 67 the 100-pixel right frame would end at 832; the window moves left to 800 -
        // 100 - 665 = 35.
        QTest::newRow("wide frame on the right: moved left as far as needed")
            << 1.0 << QMargins(0, 0, 100, 0) << QRect(0, 0, 800, 600) << 1.0
            << QRect(35, 50, 665, 517);
        // Width limits: scale 600/665, height 466, and the scaled shift 50 x 600/665 = 45.1 gives
        // y 45.
        QTest::newRow("narrow screen: width decides")
            << 1.0 << QMargins() << QRect(0, 0, 600, 1000) << 600.0 / 665 << QRect(0, 45, 600, 466);
        QTest::newRow("tiny screen")
            << 1.0 << QMargins() << QRect(0, 0, 320, 240) << 240.0 / 517 << QRect(6, 0, 308, 240);
        // Even at smallest_scale the window does not fit 100x60, so it keeps that scale and sits
        // at the left, just below the 30-pixel title.
        QTest::newRow("room for the smallest scale only: stays at the top left")
            << 1.0 << QMargins(0, 30, 0, 0) << QRect(0, 0, 100, 60) << window_fit::smallest_scale
            << QRect(0, 30, 133, 103);
        // An empty available area keeps the wanted scale; the shift 62.5 rounds to 63 while the
        // sizes are truncated.
        QTest::newRow("no screen: the wanted scale")
            << 1.25 << QMargins() << QRect() << 1.25 << QRect(0, 63, 831, 646);
    }
    void fit() {
        QFETCH(double, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(double, scale);

        window_fit::Fit const fit =
            window_fit::fit({wanted, base_size, downward_shift}, frame, available);

        // Expected scales are quotients such as 500.0/517, so the comparison allows rounding
        // error; the message prints the scale to 12 digits.
        QVERIFY2(qAbs(fit.scale - scale) < 1e-9, qPrintable(QString::number(fit.scale, 'g', 12)));
        QTEST(fit.geometry, "geometry");
        // The window with its frame must lie inside the available area, except with no screen or
        // when the scale is already clamped to smallest_scale.
        bool const fits_whole = available.contains(fit.geometry.marginsAdded(frame));
        if (!available.isEmpty() && scale > window_fit::smallest_scale)
            QVERIFY(fits_whole);
    }

    void scaled_sizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("scaled");

        // A status text as the settings hold it: its 9pt becomes 9 x 0.9671 = 8.7039, kept to one
        // decimal as 8.7.
        QString const status = "<span style=\"color:#000000; font-size:9pt\">\nNo unit.</span>";
        QTest::newRow("ratio 1: unchanged") << status << 1.0 << status;
        QTest::newRow("points keep a decimal")
            << status << 0.9671
            << "<span style=\"color:#000000; font-size:8.7pt\">\nNo unit.</span>";
        QTest::newRow("half") << "<span style=\"font-size:20pt\">x</span>" << 0.5
                              << "<span style=\"font-size:10pt\">x</span>";
        // Pixel sizes are whole: 25 x 0.5 = 12.5 gives 13, and the spaces around the colon are
        // kept.
        QTest::newRow("pixels are whole, spaces kept")
            << "<p style='font-size : 25px'>x</p>" << 0.5 << "<p style='font-size : 13px'>x</p>";
        QTest::newRow("every size, any case")
            << "<b style=\"FONT-SIZE:12PT\">a</b><i style=\"font-size:8pt\">b</i>" << 0.75
            << "<b style=\"FONT-SIZE:9PT\">a</b><i style=\"font-size:6pt\">b</i>";
        QTest::newRow("decimal size") << "font-size:10.5pt" << 0.5 << "font-size:5.3pt";
        // 2pt x 0.2 = 0.4 and 1px x 0.2 = 0.2 are both raised to 1.
        QTest::newRow("never below 1")
            << "font-size:2pt font-size:1px" << 0.2 << "font-size:1pt font-size:1px";
        QTest::newRow("no size: unchanged") << "plain 9pt text" << 0.5 << "plain 9pt text";
        // Only font-size values change; the 20px margin of the same style stays.
        QTest::newRow("other sizes of a style: unchanged")
            << "<span style=\"margin:20px; font-size:20px\">" << 0.5
            << "<span style=\"margin:20px; font-size:10px\">";
    }
    void scaled_sizes() {
        QFETCH(QString, text);
        QFETCH(double, ratio);
        QTEST(font_scaling::scaled_sizes(text, ratio), "scaled");
    }

    // A QFont set in points reports pixelSize -1 and one set in pixels reports pointSizeF -1; the
    // rows expect the scaled font to keep whichever unit it had.
    void scaled_font_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("pixels");

        QFont points("Inter");
        points.setPointSizeF(11);
        QFont pixels("Inter");
        pixels.setPixelSize(20);
        QTest::newRow("points, ratio 1") << points << 1.0 << 11.0 << -1;
        QTest::newRow("points, half") << points << 0.5 << 5.5 << -1;
        QTest::newRow("pixels, ratio 1") << pixels << 1.0 << -1.0 << 20;
        QTest::newRow("pixels, 0.8") << pixels << 0.8 << -1.0 << 16;
        QTest::newRow("pixels, never below 1") << pixels << 0.01 << -1.0 << 1;
    }
    void scaled_font() {
        QFETCH(QFont, font);
        QFETCH(double, ratio);
        QFont const scaled = font_scaling::scaled(font, ratio);
        QTEST(scaled.pointSizeF(), "points");
        QTEST(scaled.pixelSize(), "pixels");
        QCOMPARE(scaled.family(), font.family());
    }

    // Qt reads the decimal sizes: the drawn text really is smaller, about by the ratio.
    void scaled_rich_text_is_drawn_smaller_data() {
        QTest::addColumn<double>("ratio");
        QTest::newRow("0.9") << 0.9;
        QTest::newRow("0.75") << 0.75;
        QTest::newRow("0.5") << 0.5;
    }
    void scaled_rich_text_is_drawn_smaller() {
        QFETCH(double, ratio);
        QString const text = "<span style=\"font-size:20pt\">Firmware upgrade of a unit</span>";
        QLabel const whole(text);
        QLabel const smaller(font_scaling::scaled_sizes(text, ratio));
        double const width_ratio = double(smaller.sizeHint().width()) / whole.sizeHint().width();
        // Text widths do not follow the point size exactly, so the measured ratio may differ from
        // the asked one by up to 0.06.
        QVERIFY2(qAbs(width_ratio - ratio) < 0.06, qPrintable(QString::number(width_ratio)));
        QVERIFY(smaller.sizeHint().height() < whole.sizeHint().height());
    }

    // Everything of the window shrinks by the one ratio and stays inside it.
    void window_too_large_for_its_screen_shrinks_whole() {
        Settings::Settings settings;
        QVERIFY(setup_carried_settings(settings));
        std::unique_ptr<MainWindow> window(MainWindow_factory(&settings, nullptr, true));
        QScreen const* screen = QGuiApplication::primaryScreen();
        // With QT_FONT_DPI at 192 the wanted scale is 192 / 96 = 2, which would need a 1330x1034
        // window on the 800x600 screen.
        QCOMPARE(window->wanted_scale, screen->logicalDotsPerInchX() / 96.0);
        QVERIFY2(window->scale < window->wanted_scale, "the screen must be too small here");
        double const scale = window->scale;
        double const ratio = window->text_ratio();
        // Texts shrink by how far the fit had to fall below the wanted scale, not by the scale
        // itself.
        QCOMPARE(ratio, scale / window->wanted_scale);

        QRect const available = screen->availableGeometry();
        QVERIFY(available.contains(window->frameGeometry()));
        QVERIFY(qAbs(window->width() - 665 * scale) < 1 &&
                qAbs(window->height() - 517 * scale) < 1);
        // The offscreen platform gives windows a frame, which counts too.
        QRect const frame = window->frameGeometry();
        QVERIFY(frame.size() != window->size());
        // The fit fills one dimension of the available area: the one that limited the scale.
        QVERIFY(frame.height() == available.height() || frame.width() == available.width());

        QLabel const* steps = window->findChild<QLabel*>("5");
        // Child positions are design coordinates times the scale, rounded, while widths and sizes
        // below are truncated with int.
        QCOMPARE(steps->pos(), QPoint(qRound(37 * scale), qRound(300 * scale)));
        QCOMPARE(steps->font().pointSizeF(), QApplication::font().pointSizeF() * ratio);
        QLabel const* revision = window->findChild<QLabel*>("4");
        QCOMPARE(revision->width(), int(228 * scale));
        // Rich text sizes are scaled as scaled_sizes does it, 20pt times the ratio kept to one
        // decimal, so the expected string rounds the same way.
        QVERIFY(revision->text().contains(
            QString("font-size:%1pt").arg(QString::number(qRound(20 * ratio * 10) / 10.0))));

        QLabel const* status = window->status_label;
        QVERIFY(window->rect().contains(drawn_text(status)));
        QVERIFY(status->text().contains(
            QString("font-size:%1pt").arg(QString::number(qRound(9 * ratio * 10) / 10.0))));

        // A later status is drawn as small as the first.
        Presentation::ScreenChange change;
        change.screen.status = settings.gui.text("status_severalDevs");
        change.changed = {Presentation::Field::status};
        window_screen::show(window.get(), change);
        QCOMPARE(status->text(), font_scaling::scaled_sizes(change.screen.status, ratio));
        QVERIFY(status->text() != change.screen.status);

        // The install button and the progress bar share one place, the design rectangle 207, 417,
        // 250x40 with each part scaled and truncated.
        QRect const button(int(207 * scale), int(417 * scale), int(250 * scale), int(40 * scale));
        QCOMPARE(window->install_button->geometry(), button);
        QCOMPARE(window->install_button->font().pointSizeF(),
                 QApplication::font().pointSizeF() * ratio);
        QCOMPARE(window->progress_bar->geometry(), button);
        QCOMPARE(window->progress_bar->font().pointSizeF(),
                 QApplication::font().pointSizeF() * ratio);
        Circle const* circle = window->findChild<Circle*>();
        QCOMPARE(circle->data.radius, int(25 * scale));
        QCOMPARE(circle->data.center, QPoint(qRound(370 * scale), qRound(233 * scale)));

        // Setting UPDATER_SCREENSHOT to a file path saves an image of the fitted window there.
        QString const path = qEnvironmentVariable("UPDATER_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(window->grab().save(path));
    }
};

// The offscreen screen at 192 DPI: the window at scale 2 would not fit it.
int main(int argc, char** argv) {
    // Set before QApplication is built so that the offscreen screen reports 192 DPI, which is why
    // the test has its own main.
    qputenv("QT_FONT_DPI", "192");
    QApplication app(argc, argv);
    WindowFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_fit.moc"
