#pragma once

#include <QMainWindow>
#include <QPixmap>

class InstallButton;
class ProgressBar;
class QLabel;

namespace Settings {
struct Settings;
}

// The one window: background picture, labels, markers, progress bar and install button. It holds
// no flow logic; the wiring drives its slots and widgets.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(Settings::Settings const* settings, QWidget* parent);

    // Fixed size, top centre of the screen's available area, 50 pixels down as far as there is
    // room; places the button and the bar.
    void setupGeometry();
    // By which texts are drawn smaller when the window was made smaller to fit its screen.
    double text_ratio() const { return scale / wanted_scale; }

    Settings::Settings const* settings;
    QWidget* central_widget;
    QLabel* status_label = nullptr;
    bool download_mode = false; // whether the install button may be pressed
    double wanted_scale = 1.0;  // the screen's DPI asks for it
    double scale = 1.0;         // of every pixel measure of the window: at most wanted_scale
    QRect fitted_geometry;      // without the frame, fully within the screen's available area
    InstallButton* install_button = nullptr;
    ProgressBar* progress_bar = nullptr;

signals:
    void finished(); // the user asked to end the tool
    void downloadModeChanged();

public slots:
    void enableDownload();
    void disableDownload();
    void toggleDownload();
    // Applies download_mode to the button and logs it.
    void updateDownloadMode();

protected:
    void paintEvent(QPaintEvent* event) override;
    // A toggles the download mode (service builds only), Q and Escape emit finished(), Return and
    // Enter click the offered install button, whatever the modifiers.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void click_offered_button();
    void fit_to_screen();
    void shrink_texts_of(QWidget* part);

    QPixmap background; // the picture at the window's size
};
