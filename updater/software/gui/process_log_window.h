#pragma once

#include <QPointer>

class LogWindow;

// The log window that the process message handler writes to; set once by start-up and never
// deleted before the process ends.
extern QPointer<LogWindow> logWindow;
