#pragma once

class MainWindow;

namespace Settings {
struct Settings;
}

// Shows the window, then creates its labels from the settings' label list in file order. The
// entry "8b2" words the install button; "sim_mode" shows only in simulator mode.
void add_labels(Settings::Settings const* settings, MainWindow* window, bool sim_mode);
