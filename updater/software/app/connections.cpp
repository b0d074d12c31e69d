#include "connections.h"

#include "gui/install_button.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "process_objects.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QShortcut>
#include <QTimer>

#include <iterator>

namespace {

QString product_name() {
    return sm_B->device_info.OTP_info.product_name();
}

QString revision_status_text() {
    QString const revision = sm_B->device_info.FW_revision;
    if (revision.isEmpty())
        return settings.gui.text(QStringLiteral("status_devRevUnknown")).arg(product_name());
    return settings.gui.text(QStringLiteral("status_devRev")).arg(product_name()).arg(revision);
}

void show_status(QString const& text) {
    if (mainWindow && mainWindow->status_label)
        mainWindow->status_label->setText(text);
}

void reset_message_handler() {
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}

void show_stopped_transfer() {
    qInfo() << "Stopped during a write or read-back: the unit keeps a partial image";
    if (!mainWindow)
        return;
    show_status(settings.gui.text(QStringLiteral("status_stoppedDuringTransfer")));
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->hide();
}

void stop_worker() {
    qInfo() << "Trying to stop sm_A";
    bool const transferring = sm_A->is_transferring();
    sm_A->do_stop();
    if (!sm_A->wait(1000)) {
        qWarning() << "Oops, SM_A not dead yet";
        sm_A->terminate();
        sm_A->wait();
    }
    // The write or read-back may have ended within that second; what it left is not known.
    if (transferring)
        show_stopped_transfer();
}

// Why no unit can be used; the no-unit text once the cause is gone.
void show_unit_problem(int problem) {
    static char const* const ids[] = {"status_noDev", "status_severalDevs", "status_devNoAccess",
                                      "status_devUnreadable"};
    if (problem < 0 || problem >= int(std::size(ids)))
        return;
    show_status(settings.gui.text(QString::fromLatin1(ids[problem])));
}

void show_write_failed(int exit_code) {
    show_status(
        settings.gui.text(QStringLiteral("status_writeFailed")).arg(product_name()).arg(exit_code));
}

void show_verification_failed() {
    show_status(settings.gui.text(QStringLiteral("status_verifyFailed")).arg(product_name()));
}

void show_no_unit() {
    if (!mainWindow)
        return;
    show_status(settings.gui.text(QStringLiteral("status_noDev")));
    mainWindow->progress_bar->setFormat(QStringLiteral("This text should not be visible!"));
    mainWindow->progress_bar->hide();
}

void show_verified() {
    if (!mainWindow)
        return;
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->setValue(bar->maximum());
    bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
    show_status(revision_status_text());
}

void show_differing() {
    if (!mainWindow)
        return;
    show_status(revision_status_text());
    ProgressBar* bar = mainWindow->progress_bar;
    bar->timer->stop();
    bar->setValue(bar->minimum());
    bar->setFormat(QStringLiteral("FW differs"));
    bar->hide();
}

void start_progress(QString const& format, double seconds) {
    if (mainWindow)
        mainWindow->progress_bar->startAutoProgress(format, seconds);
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
    QObject::connect(window, &MainWindow::finished, reset_message_handler);
    QObject::connect(window, &MainWindow::finished, sm_B, &QStateMachine::stop);
    QObject::connect(window, &MainWindow::finished, stop_worker);
    QObject::connect(sm_B, &QState::finished, app, &QCoreApplication::quit);
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, window, &MainWindow::disableDownload);
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, window, &MainWindow::enableDownload);
    QObject::connect(sm_B, &SM_B::sig_DeviceConnected, [] {
        show_status(settings.gui.text(QStringLiteral("status_devConn")).arg(product_name()));
    });
    QObject::connect(sm_B, &SM_B::sig_DifferingRevision,
                     [] { show_status(revision_status_text()); });
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, window, show_no_unit);
    QObject::connect(window->install_button, &QAbstractButton::clicked, sm_B, &SM_B::do_download);
    QObject::connect(sm_B, &SM_B::sig_DoDownload,
                     [] { start_progress(QStringLiteral("Upgrading firmware"), 60.0); });
    QObject::connect(sm_B, &SM_B::sig_UploadingVerifying,
                     [] { start_progress(QStringLiteral("Uploading & verifying"), 0.5); });
    QObject::connect(sm_B, &SM_B::sig_FwMatches, show_verified);
    QObject::connect(sm_B, &SM_B::sig_FwDiffers, show_differing);
    QObject::connect(sm_B, &SM_B::sig_UnitProblem, show_unit_problem);
    QObject::connect(sm_B, &SM_B::sig_WriteFailed, show_write_failed);
    QObject::connect(sm_B, &SM_B::sig_VerificationFailed, show_verification_failed);
    add_log_window_shortcuts();
}
