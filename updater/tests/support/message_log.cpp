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
    case QtFatalMsg:
        return QStringLiteral("critical");
    }
    return QString();
}
} // namespace

MessageLog::MessageLog() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=true"));
    current = this;
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog() {
    qInstallMessageHandler(previous);
    current = nullptr;
}

QStringList MessageLog::lines() const {
    QMutexLocker const lock(&mutex);
    return collected;
}

void MessageLog::clear() {
    QMutexLocker const lock(&mutex);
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
    if (!current)
        return;
    QMutexLocker const lock(&current->mutex);
    current->collected << level_of(type) + QStringLiteral(": ") + message;
}
