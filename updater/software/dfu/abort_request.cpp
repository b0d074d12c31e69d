/*
 * Keeps the process-wide abort request in one atomic flag, so any thread can set, clear or read it
 * without a lock.
 */
#include "abort_request.h"

#include <atomic>

namespace DFU {

namespace {
std::atomic<bool> requested{false};
} // namespace

void abort_running_commands() {
    requested.store(true);
}

void reset_abort_request() {
    requested.store(false);
}

bool abort_requested() {
    return requested.load();
}

} // namespace DFU
