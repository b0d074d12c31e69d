#include "connections.h"

#include "gui/install_button.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "process_objects.h"
#include "settings/settings.h"
#include "settings/status_texts.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "window_stop.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QShortcut>
#include <QTimer>

namespace {

QString product_name() {
    return sm_B->device_info.OTP_info.product_name();
}

Settings::StatusTexts texts() {
    return Settings::StatusTexts(settings.gui);
}

QString revision_status_text() {
    return texts().revision(product_name(), sm_B->device_info.FW_revision);
}

void show_status(QString const& text) {
    if (mainWindow && mainWindow->status_label)
        mainWindow->status_label->setText(text);
}

// Why no unit can be used; the no-unit text once the cause is gone.
void show_unit_problem(int problem) {
    QString const text = texts().unit_problem(problem);
    if (!text.isEmpty())
        show_status(text);
}

void show_write_failed(int exit_code) {
    show_status(texts().write_failed(product_name(), exit_code));
}

void show_verification_failed() {
    show_status(texts().verification_failed(product_name()));
}

void show_no_unit() {
    if (!mainWindow)
        return;
    show_status(texts().no_unit());
    mainWindow->progress_bar->setFormat(QStringLiteral("This text should not be visible!"));
    mainWindow->progress_bar->hide();
}

void show_verified() {
    if (!mainWindow)
        return;
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->setValue(bar->maximum());
    bar->setFormat(Settings::bar_text::done);
    show_status(revision_status_text());
}

void show_differing() {
    if (!mainWindow)
        return;
    show_status(revision_status_text());
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->setValue(bar->minimum());
    bar->setFormat(Settings::bar_text::differs);
    bar->hide();
}

void show_check_not_made() {
    if (!mainWindow)
        return;
    show_status(texts().check_not_made(product_name()));
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->hide();
    mainWindow->disableDownload();
}

void start_progress(QString const& format, double seconds) {
    if (mainWindow)
        mainWindow->progress_bar->startAutoProgress(format, seconds);
}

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

void add_log_window_shortcuts() {
    QKeySequence const ctrl_l(Qt::CTRL + Qt::Key_L);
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
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, window, &MainWindow::disableDownload);
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, window, &MainWindow::enableDownload);
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, offer_shown);
    QObject::connect(sm_B, &SM_B::sig_DeviceConnected,
                     [] { show_status(texts().connected(product_name())); });
    QObject::connect(sm_B, &SM_B::sig_DifferingRevision,
                     [] { show_status(revision_status_text()); });
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, window, show_no_unit);
    QObject::connect(window->install_button, &QAbstractButton::clicked, install_clicked);
    QObject::connect(sm_B, &SM_B::sig_Upgrading,
                     [] { start_progress(Settings::bar_text::writing, 60.0); });
    QObject::connect(sm_B, &SM_B::sig_UploadingVerifying,
                     [] { start_progress(Settings::bar_text::verifying, 0.5); });
    QObject::connect(sm_B, &SM_B::sig_FwMatches, show_verified);
    QObject::connect(sm_B, &SM_B::sig_FwDiffers, show_differing);
    QObject::connect(sm_B, &SM_B::sig_UnitProblem, show_unit_problem);
    QObject::connect(sm_B, &SM_B::sig_WriteFailed, show_write_failed);
    QObject::connect(sm_B, &SM_B::sig_VerificationFailed, show_verification_failed);
    QObject::connect(sm_B, &SM_B::sig_CheckNotMade, show_check_not_made);
    add_log_window_shortcuts();
}
