#pragma once

class QApplication;

// Connects the flow state machine, the worker, the main window and the log window once they
// all exist: the flow's signals become status texts, progress runs and the install button's
// state; the button becomes the download request; Q or Escape stops the machines; Ctrl-L
// toggles the log window.
void add_connections(QApplication* app);
