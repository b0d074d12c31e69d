/*
 * Writes the message kinds that are logged to the error stream, and aborts on a fatal message
 * whether or not it was logged.
 */
#include "error_stream_log.h"

#include "gui/log_formats.h"

#include <cstdlib>

void error_stream_message_handler(QtMsgType type, QMessageLogContext const& context,
                                  QString const& msg) {
    if (support::is_logged_type(type))
        support::write_error_stream_line(type, context, msg);
    if (type == QtFatalMsg)
        std::abort();
}
