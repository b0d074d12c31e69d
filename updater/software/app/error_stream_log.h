#pragma once

#include <QMessageLogContext>
#include <QString>

// The message handler of -l without a log window (headless mode): the lines the log window
// would write to the error stream, in its format.
void error_stream_message_handler(QtMsgType type, QMessageLogContext const& context,
                                  QString const& msg);
