#pragma once

class MainWindow;
class QWidget;

namespace Settings {
struct Settings;
}

// Builds the complete window: button, labels, progress bar, circle markers. A settings record
// without the "status_noDev" text stops the program: the window cannot show its status.
MainWindow* MainWindow_factory(Settings::Settings const* settings, QWidget* parent, bool sim_mode);
