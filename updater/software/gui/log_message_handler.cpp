/*
 * Forwards each message through the shared log window's signal; drops it when that pointer is
 * null.
 */
#include "log_message_handler.h"

#include "log_window.h"
#include "process_log_window.h"

void logWindowMessageHandler(QtMsgType type, QMessageLogContext const& context,
                             QString const& msg) {
    if (LogWindow* window = logWindow.data())
        emit window->sendMessage(type, context, msg);
}
