#pragma once

class QCoreApplication;

// Reads the command line into simulator::use and use_log_window.
void parse_arguments(QCoreApplication* app);

// Start-up, in the GUI thread, once the application object exists. False when the program
// cannot go on (the reason is already on the error stream).
bool GUI_init();

// Shutdown after the event loop; returns exec_result unchanged.
int GUI_cleanup(int exec_result);
