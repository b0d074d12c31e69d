#pragma once

namespace DFU {

// The user asked a second time to end at once: every running command ends its dfu-util now and
// every later one is not started. Any thread may call it.
void abort_running_commands();

// Clears the request. Only for start-up and tests, while no command runs.
void reset_abort_request();

bool abort_requested();

} // namespace DFU
