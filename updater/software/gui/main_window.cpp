#include "main_window.h"

#include "dfu/build_switches.h"
#include "font_scaling.h"
#include "install_button.h"
#include "progress_bar.h"
#include "window_fit.h"
#include "window_scale.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The picture is painted by the window itself (see paintEvent); the style sheet stays, as the
// parts' look comes from it.
QString const background_style = QStringLiteral("QMainWindow { }");
QString const background_path = QStringLiteral("://resources/background.jpg");
int const window_width = 665;
int const window_height = 517;
int const downward_shift = 50;
QRect const button_rect(207, 417, 250, 40);

QRect available_geometry() {
    QScreen const* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// On X11 and Wayland the window manager frames a window only once it is shown, so its frame is
// not known when the window is fitted. Room is kept for a usual title bar and border, so that
// the window's lower edge, where the status line is, does not end up below the screen.
QMargins const usual_frame(4, 32, 4, 4);

QMargins expected_frame(QWindow const* window) {
    QMargins const known = window ? window->frameMargins() : QMargins();
    QString const platform = QGuiApplication::platformName();
    bool const framed_later =
        platform == QLatin1String("xcb") || platform == QLatin1String("wayland");
    return known.isNull() && framed_later ? usual_frame : known;
}

QRect scaled(QRect rect, double scale) {
    return QRect(int(rect.x() * scale), int(rect.y() * scale), int(rect.width() * scale),
                 int(rect.height() * scale));
}

} // namespace

MainWindow::MainWindow(Settings::Settings const* settings, QWidget* parent)
    : QMainWindow(parent), settings(settings), central_widget(new QWidget(this)) {
    setStyleSheet(background_style);
    setCentralWidget(central_widget);
    fit_to_screen();
    setupGeometry();
    download_mode = false;
    emit downloadModeChanged(); // nothing is connected yet
    connect(this, &MainWindow::downloadModeChanged, this, &MainWindow::updateDownloadMode);
}

// Once, before any part is placed: every part is placed at this scale. The platform window is
// made first, so that a frame known before showing counts.
void MainWindow::fit_to_screen() {
    wanted_scale = support::window_scale();
    create();
    QMargins const frame = expected_frame(windowHandle());
    window_fit::Fit const fit =
        window_fit::fit({wanted_scale, QSize(window_width, window_height), downward_shift}, frame,
                        available_geometry());
    scale = fit.scale;
    fitted_geometry = fit.geometry;
}

void MainWindow::setupGeometry() {
    setFixedSize(fitted_geometry.size());
    setGeometry(fitted_geometry);
    QRect const button = scaled(button_rect, scale);
    if (install_button) { // its usual least height would not fit a window shrunk much
        install_button->setMinimumHeight(
            std::min(install_button->minimumHeight(), button.height()));
        install_button->setGeometry(button);
    }
    if (progress_bar) {
        progress_bar->setGeometry(button);
        progress_bar->hide();
    }
    shrink_texts_of(install_button);
    shrink_texts_of(progress_bar);
}

// A widget that follows the program's font keeps following it when nothing shrinks.
void MainWindow::shrink_texts_of(QWidget* part) {
    if (part && text_ratio() < 1.0)
        part->setFont(font_scaling::scaled(font(), text_ratio()));
}

// The picture scaled once per size, smoothly to the device's pixels: stretched while painting,
// a picture drawn smaller would lose its fine lines and small letters.
void MainWindow::paintEvent(QPaintEvent*) {
    QSize const pixels = size() * devicePixelRatioF();
    if (background.size() != pixels) {
        background = QPixmap(background_path)
                         .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        background.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter(this).drawPixmap(0, 0, background);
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
