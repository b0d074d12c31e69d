#pragma once

// Start-up, in the GUI thread, once the application object exists (a QApplication, or a
// QCoreApplication for --headless, which makes no window) and the command line's choices are in
// place (use_command_line). False when the program cannot go on (the reason is already on the
// error stream).
bool GUI_init();

// Shutdown after the event loop; returns exec_result unchanged.
int GUI_cleanup(int exec_result);

// Deletes the worker, waiting for its thread, and the flow with its presenter.
void delete_machines();
