#pragma once

#include <functional>

class QCoreApplication;

// Ends the event loop in order on SIGINT, SIGTERM and SIGHUP, so that shutdown runs and the
// temporary directory with its firmware files is removed, as after closing the window.
void quit_on_termination_signals(QCoreApplication* app);

// The same signals, each handed to handler with its number in the event loop of app instead.
void on_termination_signals(QCoreApplication* app, std::function<void(int)> handler);
