#pragma once

// The few places where Qt 5.15 and Qt 6 offer no form that both accept. Everything else in the
// program uses what both versions have.

#include <QDebug>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

namespace qt_compat {

// A QProcess that runs `setup` in the child between fork and exec, so only async-signal-safe
// calls. Qt 6 takes a modifier function; Qt 5 calls a virtual function instead.
class ChildSetupProcess : public QProcess {
public:
    explicit ChildSetupProcess(void (*setup)());

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override {
        setup_();
    }
#endif

private:
    void (*setup_)();
};

inline ChildSetupProcess::ChildSetupProcess(void (*setup)()) : setup_(setup) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(setup_);
#endif
}

// A string list written to QDebug as Qt 5 writes it, ("a", "b"), where Qt 6 writes
// QList("a", "b"): the log's lines stay the same in both builds.
struct Listed {
    QStringList const& list;
};

inline QDebug operator<<(QDebug debug, Listed const& listed) {
    bool const spaces = debug.autoInsertSpaces();
    debug.nospace() << '(';
    for (int i = 0; i < listed.list.size(); ++i)
        debug << (i ? ", " : "") << listed.list[i];
    debug << ')';
    debug.setAutoInsertSpaces(spaces);
    return debug.maybeSpace();
}

inline Listed listed(QStringList const& list) {
    return Listed{list};
}

} // namespace qt_compat
