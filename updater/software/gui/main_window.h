#pragma once

#include <QMainWindow>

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

    // Fixed size, top centre of the screen 50 pixels down; places the button and the bar.
    void setupGeometry();

    Settings::Settings const* settings;
    QWidget* central_widget;
    QLabel* status_label = nullptr;
    bool download_mode = false; // whether the install button may be pressed
    double scale = 1.0;         // of every pixel measure of the window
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
    // A toggles the download mode (service builds only), Q and Escape emit finished(), Return and
    // Enter click the offered install button, whatever the modifiers.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void click_offered_button();
};
