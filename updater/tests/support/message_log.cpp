/*
 * Captures every Qt message into a list while a MessageLog exists. A process-wide handler reaches
 * the instance through the static current pointer. The constructor switches on debug output for
 * the default category only, registers the instance and installs the handler, keeping the previous
 * one; the destructor puts that one back. The mutex guards the list, because messages may come
 * from any thread.
 */
#include "message_log.h"

MessageLog* MessageLog::current = nullptr;

namespace {
QString level_of(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
    // Fatal messages are recorded under the same level name as critical ones.
    case QtFatalMsg:
        return QStringLiteral("critical");
    }
    // Reached only for a type outside the listed enumerators; it yields an empty level.
    return QString();
}
} // namespace

MessageLog::MessageLog() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=true"));
    // current is set before the handler is installed, so the first message the handler receives
    // already has an owner.
    current = this;
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog() {
    qInstallMessageHandler(previous);
    current = nullptr;
}

QStringList MessageLog::lines() const {
    std::lock_guard<std::mutex> const lock(mutex);
    // The copy is made under the lock, so the caller's list is never the vector being appended to.
    return QStringList(collected.begin(), collected.end());
}

void MessageLog::clear() {
    std::lock_guard<std::mutex> const lock(mutex);
    collected.clear();
}

QStringList MessageLog::starting_with(QString const& prefix) const {
    QStringList found;
    for (QString const& line : lines())
        if (line.startsWith(prefix))
            found << line;
    return found;
}

void MessageLog::handler(QtMsgType type, QMessageLogContext const&, QString const& message) {
    // Messages that arrive after the destructor cleared current are dropped, not passed on to the
    // previous handler.
    if (!current)
        return;
    std::lock_guard<std::mutex> const lock(current->mutex);
    current->collected.push_back(level_of(type) + QStringLiteral(": ") + message);
}
