/*
 * Installs SIG_IGN for SIGPIPE through sigaction, with an empty mask and no flags.
 */
#include "broken_pipes.h"

#include <csignal>

namespace DFU {

void ignore_broken_pipes() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace DFU
