#pragma once

class QApplication;

// Connects the presenter, the flow, the main window and the log window once they all exist: the
// window shows the presenter's screen; the button becomes the download request; Q or Escape
// stops the machines; Ctrl-L toggles the log window, which closes when the tool ends.
void add_connections(QApplication* app);
