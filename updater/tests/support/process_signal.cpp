/*
 * Thin wrappers over kill(2) that refuse process ids of zero or less.
 */
#include "process_signal.h"

#include <csignal>
#include <sys/types.h>

bool send_signal(qint64 pid, int signal) {
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

bool send_signal_to_group(qint64 pid, int signal) {
    // A negated pid makes kill address every process of the group with that id.
    return pid > 0 && ::kill(-pid_t(pid), signal) == 0;
}
