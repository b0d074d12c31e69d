#include "connections.h"

#include "gui/install_button.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/window_screen.h"
#include "presentation/presenter.h"
#include "process_objects.h"
#include "state_machines/sm_b.h"
#include "window_stop.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QShortcut>

namespace {

// A click belongs to the offer the user saw. When the GUI thread was late, a click made during
// that time is handled only after the offers that came meanwhile were shown: a click handled
// so soon after such an offer was made before it could be seen.
constexpr int late_gui_ms = 200;
constexpr int unseen_offer_ms = 300;

struct ShownOffer {
    QElapsedTimer shown;
    int report_late_ms = 0;
    QString serial;
} offer;

void offer_shown() {
    offer.shown.start();
    offer.report_late_ms = sm_B->device_report_late_ms;
    offer.serial = sm_B->device_serial;
}

bool click_older_than_offer() {
    return offer.shown.isValid() && offer.report_late_ms > late_gui_ms &&
           offer.shown.elapsed() < unseen_offer_ms;
}

void install_clicked() {
    if (click_older_than_offer()) {
        qInfo().noquote() << QStringLiteral("Install click ignored: it was made before the offer "
                                            "for unit %1 was shown")
                                 .arg(offer.serial);
        return;
    }
    sm_B->do_download_for(offer.serial);
}

void toggle_log_window() {
    if (logWindow)
        logWindow->toggle_visibility(mainWindow.data());
}

// The log window goes with the tool: however it ends (the main window closed, Q, Escape, a
// signal), it is closed once the event loop is left, and not while a write keeps the main window.
void close_log_window_with_the_tool(QApplication* app) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        if (logWindow)
            logWindow->dialog->close();
    });
}

void add_log_window_shortcuts() {
    QKeySequence const ctrl_l(Qt::CTRL | Qt::Key_L);
    auto* in_main = new QShortcut(ctrl_l, mainWindow, nullptr, nullptr, Qt::WindowShortcut);
    QObject::connect(in_main, &QShortcut::activated, toggle_log_window);
    auto* in_log = new QShortcut(ctrl_l, logWindow->dialog, nullptr, nullptr, Qt::WindowShortcut);
    QObject::connect(in_log, &QShortcut::activated, toggle_log_window);
}

} // namespace

void add_connections(QApplication* app) {
    MainWindow* window = mainWindow;
    auto* stop = new WindowStop(window);
    QObject::connect(window, &MainWindow::finished, stop, &WindowStop::request_end);
    window->installEventFilter(stop);
    QObject::connect(sm_B, &QState::finished, app, &QCoreApplication::quit);
    QObject::connect(presenter, &Presentation::Presenter::screen_changed, window,
                     [window](Presentation::ScreenChange const& change) {
                         window_screen::show(window, change);
                     });
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, offer_shown);
    QObject::connect(window->install_button, &QAbstractButton::clicked, install_clicked);
    add_log_window_shortcuts();
    close_log_window_with_the_tool(app);
}
