#pragma once

#include <QString>

namespace DFU {

// The exit code of a run that the runner ended because it ran or stayed silent for too long.
constexpr int exit_code_timed_out = -2;
// The exit code of a run ended at once, or never started, on abort_running_commands().
constexpr int exit_code_aborted = -3;

// What one run of a command gave back.
struct CommandResult {
    int exit_code = -1;     // the process's exit code; -1 when it crashed or could not be started,
                            // exit_code_timed_out or exit_code_aborted when the runner ended it
    QString output;         // its standard output, up to the first NUL byte
    QString errors;         // its standard error, up to the first NUL byte
    bool timed_out = false; // ended by the runner past its time bound (output: what came so far)
    bool aborted = false;   // ended by the runner on an abort request
    // What it read could not be stored on this computer (a full or read-only temporary
    // folder): the unit is not at fault.
    bool host_fault = false;
    // Empty when the program was started; else why it could not be (its exit code is then -1).
    QString start_failure;
};

} // namespace DFU
