#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Collects every message of the process while it exists, with debug output switched on.
// Lines read "<level>: <message>", level one of debug, info, warning, critical.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(MessageLog const&) = delete;
    MessageLog& operator=(MessageLog const&) = delete;

    QStringList const& lines() const { return collected; }
    bool contains(QString const& line) const { return collected.contains(line); }
    // Lines that start with prefix.
    QStringList starting_with(QString const& prefix) const;
    void clear() { collected.clear(); }

private:
    static void handler(QtMsgType type, QMessageLogContext const&, QString const& message);
    static MessageLog* current;
    QStringList collected;
    QtMessageHandler previous;
};
