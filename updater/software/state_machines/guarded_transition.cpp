/*
 * Takes a signal transition only when its guard returns true; the && asks the guard only after the
 * base signal test matches.
 */
#include "guarded_transition.h"

#include <utility>

GuardedTransition::GuardedTransition(QObject const* sender, char const* signal, Guard guard)
    : QSignalTransition(sender, signal), guard(std::move(guard)) {}

GuardedTransition::~GuardedTransition() = default;

bool GuardedTransition::eventTest(QEvent* event) {
    return QSignalTransition::eventTest(event) && guard();
}
