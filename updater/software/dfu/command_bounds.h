#pragma once

#include "command.h"
#include "command_result.h"

#include <QString>

#include <chrono>

namespace DFU {

// How long the runner lets a dfu-util run go on before it ends the run's process group.
struct CommandBounds {
    // Listing, OTP and information reads, version, prepared configuration: the whole run.
    std::chrono::milliseconds total{30000};
    // Write and read-back: time without a byte on either stream. dfu-util redraws its progress
    // bar all the way, and a slow unit may take minutes, so only silence tells a stalled one.
    std::chrono::milliseconds silence{30000};
    // From SIGTERM to SIGKILL.
    std::chrono::milliseconds term_grace{2000};
};

// Written only while no command runs and before the worker thread starts (start-up, tests).
extern CommandBounds command_bounds;

// Whether runs of the command are held to their silence rather than to their whole time.
bool bounded_by_silence(CmdID id);

// Why the runner ended a run of the command, as a phrase for the log and the user ("did not end
// within 30 s"); empty when the run ended by itself.
QString why_ended(CmdID id, CommandResult const& result);

} // namespace DFU
