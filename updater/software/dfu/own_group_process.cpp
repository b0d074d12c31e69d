#include "own_group_process.h"

#include <unistd.h>

namespace DFU {

// Runs in the child between fork and exec: only async-signal-safe calls.
void OwnGroupProcess::setupChildProcess() {
    ::setpgid(0, 0);
}

} // namespace DFU
