#pragma once

#include <QString>

namespace DFU {

// What one run of a command gave back.
struct CommandResult {
    int exit_code = -1; // the process's exit code; -1 when it crashed or could not be started
    QString output;     // its standard output, up to the first NUL byte
    QString errors;     // its standard error, up to the first NUL byte
};

} // namespace DFU
