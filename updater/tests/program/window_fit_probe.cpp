// The main window as the program builds it, shown on the display the environment names; prints
// where it went, one measure a line ("name x y width height" or "name value..."), then ends.
// With UPDATER_SCREENSHOT_DIR and a name as first argument, saves the screen as
// <dir>/fit_<name>.png. With WINDOW_FIT_PROBE_FRAMED set, waits for the window manager's frame.

#include "gui/fonts.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "settings/settings.h"
#include "support/carried_settings.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

QString line(QString const& name, QRect const& rect) {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(name)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Where the label draws its text, on the screen: its size hint aligned within the label.
QRect drawn_text(QLabel const* label) {
    QSize const hint = label->sizeHint().boundedTo(label->size());
    QRect const local =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), hint, label->rect());
    return QRect(label->mapToGlobal(local.topLeft()), local.size());
}

void save_screen(QScreen* screen, QString const& name) {
    QString const dir = qEnvironmentVariable("UPDATER_SCREENSHOT_DIR");
    if (dir.isEmpty() || name.isEmpty())
        return;
    QString const path = QDir(dir).filePath(QStringLiteral("fit_%1.png").arg(name));
    if (!screen->grabWindow(0).save(path))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    support::setup_fonts();
    Settings::Settings settings;
    if (!setup_carried_settings(settings))
        return 2;
    std::unique_ptr<MainWindow> window(MainWindow_factory(&settings, nullptr, false));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 3;
    // A window manager frames the window a moment after it is shown.
    bool const framed = qEnvironmentVariableIsSet("WINDOW_FIT_PROBE_FRAMED");
    if (framed && !QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }))
        return 4;
    QScreen* screen = window->screen();
    QTextStream out(stdout);
    out << line("frame", window->frameGeometry()) << '\n'
        << line("window", window->geometry()) << '\n'
        << line("screen", screen->geometry()) << '\n'
        << line("available", screen->availableGeometry()) << '\n'
        << line("status", drawn_text(window->status_label)) << '\n'
        << "status_visible " << int(window->status_label->isVisible()) << '\n'
        << "scale " << window->wanted_scale << ' ' << window->scale << '\n';
    out.flush();
    save_screen(screen, QCoreApplication::arguments().value(1));
    return 0;
}
