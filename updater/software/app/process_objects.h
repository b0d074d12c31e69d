#pragma once

#include "gui/process_log_window.h" // logWindow
#include "headless_options.h"

#include <QPointer>
#include <QString>

class MainWindow;
class SM_A;
class SM_B;
namespace Presentation {
class Presenter;
}

// Objects through which the program's parts reach each other; set once by start-up.

extern QPointer<MainWindow> mainWindow;    // never deleted before the process ends
extern SM_A* sm_A;                         // the device worker; deleted by shutdown
extern SM_B* sm_B;                         // the upgrade flow; deleted by shutdown
extern Presentation::Presenter* presenter; // what the flow shows; deleted with the flow

// The "use-log-window" option was given.
extern bool use_log_window;

// The --record file; empty: no record is kept.
extern QString record_path;

// Set by the command line; headless_options.headless: no window is made.
extern HeadlessOptions headless_options;
