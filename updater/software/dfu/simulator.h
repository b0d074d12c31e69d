#pragma once

#include <QString>

// Simulator mode: every dfu-util command runs the simulator script instead of the tool.
namespace simulator {

// Set by the command line only; false until it has been read.
extern bool use;

enum Setup : int {
    normal_progress = 0,
    fast_progress = 1, // lowest bit: ask the script for quicker simulated progress
};

// The simulator directory (fixed at build time; a relative one is taken from the program's
// directory), "/", and file_name.
QString dfu_util_path(QString file_name);

// Rewrites every entry of DFU::commands to run the simulator script.
void setup_for_simulated_dfu_util(Setup option);

// Puts the script into one of its prepared scenarios; 0 when accepted, else the exit code.
int sim_setup_prepared_config(QString name);

} // namespace simulator
