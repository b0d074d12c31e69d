/*
 * A QPointer, so it reads null once the log window is deleted.
 */
#include "process_log_window.h"

QPointer<LogWindow> logWindow;
