#pragma once

#include <QSignalTransition>

#include <functional>

// A signal transition that is taken only when its guard agrees. The guard is asked only for
// events of the transition's own signal.
class GuardedTransition : public QSignalTransition {
public:
    using Guard = std::function<bool()>;

    GuardedTransition(QObject const* sender, char const* signal, Guard guard);
    ~GuardedTransition() override;

    Guard guard;

protected:
    bool eventTest(QEvent* event) override;
};
