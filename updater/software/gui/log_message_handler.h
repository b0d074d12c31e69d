#pragma once

#include <QMessageLogContext>
#include <QString>

// The process message handler with the "use-log-window" option: hands every message to the log
// window, which lists it and writes it to the error stream. Dropped when there is no log window.
void logWindowMessageHandler(QtMsgType type, QMessageLogContext const& context, QString const& msg);
