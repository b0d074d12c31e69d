/*
 * Maps each Qt message type to two formats: a translatable prefix for the log list and a printf
 * line for the error stream. A type with no format gives null, which callers take as not logged:
 * is_logged_type says false, log_list_text returns empty text and write_error_stream_line writes
 * nothing.
 */
#include "log_formats.h"

#include <QCoreApplication>

#include <cstdio>

namespace support {

namespace {

char const* list_format(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        // QT_TRANSLATE_NOOP only marks the text for translation under the "LogWindowDialog"
        // context; log_list_text translates it at run time in that same context.
        return QT_TRANSLATE_NOOP("LogWindowDialog", "Debug: %1");
    case QtInfoMsg:
        return QT_TRANSLATE_NOOP("LogWindowDialog", "%1");
    case QtWarningMsg:
        return QT_TRANSLATE_NOOP("LogWindowDialog", "Warning: %1");
    case QtCriticalMsg:
        return QT_TRANSLATE_NOOP("LogWindowDialog", "CRITICAL: %1");
    case QtFatalMsg:
        return QT_TRANSLATE_NOOP("LogWindowDialog", "FATAL: %1");
    }
    return nullptr;
}

char const* error_stream_format(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "Debug: %s (%s:%u, %s)\n";
    case QtInfoMsg:
        return "Info: %s (%s:%u, %s)\n";
    case QtWarningMsg:
        return "Warning: %s (%s:%u, %s)\n";
    case QtCriticalMsg:
        return "Critical: %s (%s:%u, %s)\n";
    case QtFatalMsg:
        return "Fatal: %s (%s:%u, %s)\n";
    }
    return nullptr;
}

// Messages logged without context have no file or function name; printf must not get null.
char const* text_or_empty(char const* text) {
    return text ? text : "";
}

} // namespace

bool is_logged_type(QtMsgType type) {
    return list_format(type) != nullptr;
}

QString log_list_text(QtMsgType type, QString const& msg) {
    char const* format = list_format(type);
    if (!format)
        return QString();
    return QCoreApplication::translate("LogWindowDialog", format).arg(msg);
}

void write_error_stream_line(QtMsgType type, QMessageLogContext const& context,
                             QString const& msg) {
    char const* format = error_stream_format(type);
    if (!format)
        return;
    QByteArray const local = msg.toLocal8Bit();
    // The line is cast to unsigned to match %u, and the message goes out in the local 8-bit
    // encoding.
    std::fprintf(stderr, format, local.constData(), text_or_empty(context.file),
                 unsigned(context.line), text_or_empty(context.function));
}

} // namespace support
