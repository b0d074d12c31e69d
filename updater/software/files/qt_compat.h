#pragma once

// The few places where Qt 5.15 and Qt 6 offer no form that both accept. Everything else in the
// program uses what both versions have.

#include <QProcess>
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

} // namespace qt_compat
