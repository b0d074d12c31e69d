#pragma once

#include <QMessageLogContext>
#include <QString>

namespace support {

// Whether the log window shows and writes messages of this type.
bool is_logged_type(QtMsgType type);

// The log list's line for msg: the type's prefix ("Debug: ", none for info, ...) and msg.
QString log_list_text(QtMsgType type, QString const& msg);

// Writes "<Type>: <msg> (<file>:<line>, <function>)" to the error stream; an absent file or
// function name prints as an empty text.
void write_error_stream_line(QtMsgType type, QMessageLogContext const& context, QString const& msg);

} // namespace support
