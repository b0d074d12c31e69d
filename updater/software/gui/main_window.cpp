#include "main_window.h"

#include "dfu/build_switches.h"
#include "install_button.h"
#include "progress_bar.h"
#include "window_scale.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

namespace {

QString const background_style = QStringLiteral(
    "QMainWindow { border-image:url(\"://resources/background.jpg\") 0 0 0 0 stretch stretch; }");
int const window_width = 665;
int const window_height = 517;
int const downward_shift = 50;
QRect const button_rect(207, 417, 250, 40);

QRect screen_geometry() {
    QScreen const* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace

MainWindow::MainWindow(Settings::Settings const* settings, QWidget* parent)
    : QMainWindow(parent), settings(settings), central_widget(new QWidget(this)) {
    setStyleSheet(background_style);
    scale = support::window_scale();
    setCentralWidget(central_widget);
    setupGeometry();
    download_mode = false;
    emit downloadModeChanged(); // nothing is connected yet
    connect(this, &MainWindow::downloadModeChanged, this, &MainWindow::updateDownloadMode);
}

void MainWindow::setupGeometry() {
    QRect const screen = screen_geometry();
    setFixedSize(int(window_width * scale), int(window_height * scale));
    QSize const size(qRound(window_width * scale), qRound(window_height * scale));
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignHCenter | Qt::AlignTop, size, screen));
    move(pos() + QPoint(qRound(0 * scale), qRound(downward_shift * scale)));
    QRect const scaled(int(button_rect.x() * scale), int(button_rect.y() * scale),
                       int(button_rect.width() * scale), int(button_rect.height() * scale));
    if (install_button)
        install_button->setGeometry(scaled);
    if (progress_bar) {
        progress_bar->setGeometry(scaled);
        progress_bar->hide();
    }
}

void MainWindow::enableDownload() {
    download_mode = true;
    emit downloadModeChanged();
}

void MainWindow::disableDownload() {
    download_mode = false;
    emit downloadModeChanged();
}

void MainWindow::toggleDownload() {
    download_mode = !download_mode;
    emit downloadModeChanged();
}

void MainWindow::updateDownloadMode() {
    if (install_button) {
        qInfo() << "MainWindow downloadMode: setEnabled" << download_mode;
        install_button->setEnabled(download_mode);
        if (download_mode)
            install_button->setFocus(Qt::OtherFocusReason); // Return or Space then starts it
    }
    qInfo() << "Download " << (download_mode ? "enabled" : "disabled");
}

void MainWindow::click_offered_button() {
    if (install_button && install_button->isEnabled() && install_button->isVisible())
        install_button->click();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_A: // the install button's override is for service builds only
        if (have_service_build())
            toggleDownload();
        break;
    case Qt::Key_Q:
    case Qt::Key_Escape:
        emit finished();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click_offered_button();
        break;
    default:
        break; // other keys are not passed on
    }
}
