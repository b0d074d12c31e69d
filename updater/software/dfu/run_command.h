#pragma once

#include "command.h"
#include "command_result.h"

namespace DFU {

// Runs one command of the table with the caller's arguments appended; blocks until the process
// has ended.
CommandResult run_command(CmdID id, QStringList const& extra_args);

} // namespace DFU
