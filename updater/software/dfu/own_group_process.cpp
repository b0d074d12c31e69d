#include "own_group_process.h"

#include <QDebug>

#include <csignal>
#include <unistd.h>

namespace DFU {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void lead_own_group() {
    ::setpgid(0, 0);
}

} // namespace

OwnGroupProcess::OwnGroupProcess() : ChildSetupProcess(lead_own_group) {}

void OwnGroupProcess::end_group(std::chrono::milliseconds grace) {
    pid_t const group = pid_t(processId());
    if (group <= 0) // kill(0) or kill(-0) would signal this program's own group
        return;
    // The child may not have reached its own setpgid yet; after its exec this call fails.
    ::setpgid(group, group);
    ::kill(-group, SIGTERM);
    if (!wait_for_end(grace)) {
        qInfo() << program() << "did not end within" << grace.count()
                << "ms of SIGTERM; sending SIGKILL to its process group";
        ::kill(-group, SIGKILL);
        wait_for_end(grace);
        return;
    }
    // Whatever it started and left behind in its group would run on unseen.
    ::kill(-group, SIGKILL);
}

bool OwnGroupProcess::wait_for_end(std::chrono::milliseconds within) {
    if (state() == QProcess::NotRunning)
        return true;
    return waitForFinished(int(within.count()));
}

} // namespace DFU
