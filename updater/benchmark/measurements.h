#pragma once

#include "clocks.h"
#include "scenario.h"

namespace bench {

// Each runs once per process and prints its results as "name value unit" lines; 0 on success.
int measure_startup(ProcessStart const& launched, Options const& options);
int measure_detection(Options const& options);
int measure_command(Options const& options);
int measure_upgrade(Options const& options);
int measure_bar(Options const& options);
int measure_stall(Options const& options);
int measure_idle(Options const& options);
int measure_baseline(Options const& options);
// Diagnostic: what starting one listing costs the starting thread, QProcess against posix_spawn.
int measure_spawn(Options const& options);

} // namespace bench
