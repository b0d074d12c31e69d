#pragma once

struct CommandLine;

// Puts the command line's choices into simulator::use, use_log_window and headless_options, and
// logs the simulator flags. Called once the application object exists, as start-up's first step.
void use_command_line(CommandLine const& command_line);
