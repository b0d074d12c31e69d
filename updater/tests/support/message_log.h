#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

// Collects every message of the process while it exists, from any thread, with the program's own
// debug output switched on (Qt's internal debug categories stay off).
// Lines read "<level>: <message>", level one of debug, info, warning, critical.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(MessageLog const&) = delete;
    MessageLog& operator=(MessageLog const&) = delete;

    QStringList lines() const;
    bool contains(QString const& line) const { return lines().contains(line); }
    // Lines that start with prefix.
    QStringList starting_with(QString const& prefix) const;
    void clear();

private:
    static void handler(QtMsgType type, QMessageLogContext const&, QString const& message);
    static MessageLog* current;
    mutable std::mutex mutex; // seen by ThreadSanitizer, unlike Qt 5's
    // Not a QStringList: a copy handed out would share its array with the one the logging
    // thread appends to.
    std::vector<QString> collected;
    QtMessageHandler previous;
};
