#pragma once

#include "presentation/screen.h"

class MainWindow;
class ProgressBar;

// The main window as a view of the presenter's screen.
namespace window_screen {

// Shows the fields that changed, in the order they changed.
void show(MainWindow* window, Presentation::ScreenChange const& change);

// The bar's calls for a phase: the bar runs on its own clock while a write or check runs.
void show_phase(ProgressBar* bar, Presentation::Phase phase);

} // namespace window_screen
