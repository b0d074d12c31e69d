/*
 * Defines the shared objects, each starting null, false or empty.
 */
#include "process_objects.h"

QPointer<MainWindow> mainWindow;
SM_A* sm_A = nullptr;
SM_B* sm_B = nullptr;
Presentation::Presenter* presenter = nullptr;
bool use_log_window = false;
QString record_path;
HeadlessOptions headless_options;
