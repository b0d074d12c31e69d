/*
 * Builds the main window in the order its parts need: the status text is checked, the button and
 * labels added, the download mode applied and the progress bar added; only then does setupGeometry
 * place button and bar at the window's scale, to which the circles are scaled last.
 */
#include "main_window_factory.h"

#include "circle.h"
#include "install_button.h"
#include "main_window.h"
#include "progress_bar.h"
#include "settings/settings.h"
#include "window_labels.h"

#include <QtGlobal>

namespace {

std::vector<Settings::CircleData> scaled(std::vector<Settings::CircleData> circles, double scale) {
    for (Settings::CircleData& circle : circles) {
        circle.center =
            QPoint(qRound(circle.center.x() * scale), qRound(circle.center.y() * scale));
        // Centres are rounded and sizes truncated: at scale 0.8 a centre (101, 50) becomes (81,
        // 40), and a radius of 12 becomes 9.
        circle.radius = int(circle.radius * scale);
        circle.pen_width = int(circle.pen_width * scale);
    }
    return circles;
}

} // namespace

MainWindow* MainWindow_factory(Settings::Settings const* settings, QWidget* parent, bool sim_mode) {
    static QString const status_id = QStringLiteral("status_noDev");
    if (settings->gui.text(status_id).isEmpty())
        qFatal("No message with id '%s' found, aborting", qPrintable(status_id));

    MainWindow* window = new MainWindow(settings, parent);
    window->install_button = new InstallButton(window);
    add_labels(settings, window, sim_mode);
    window->updateDownloadMode();
    window->progress_bar = new ProgressBar(window);
    window->setupGeometry();
    add_circles(scaled(settings->gui.circles, window->scale), window);
    return window;
}
