#pragma once

#include "command.h"
#include "command_result.h"

#include <functional>

namespace DFU {

// Runs one command of the table with the caller's arguments appended; blocks until the process
// has ended. With a serial, dfu-util opens only the unit of that serial number and refuses to
// run when that unit is not attached. A run past its bound (command_bounds.h), or running when an
// abort is requested (abort_request.h), is ended with its process group: the result's timed_out
// or aborted flag and exit code tell so.
// on_line gets each line of standard output while the run goes on, cut at \r as well as at \n
// (output_lines.h), so that each redraw of a progress bar comes as a line of its own. dfu-util
// starts each redraw with \r and ends it only with the next one, so the line that a read leaves
// without an end is passed too, as it stands: it may come again, longer, once it ends. It is
// called in the thread that runs the command (the worker thread); the result is the same
// with it or without.
CommandResult run_command(CmdID id, QStringList const& extra_args, QString const& serial = {},
                          std::function<void(QString const&)> const& on_line = {});

} // namespace DFU
