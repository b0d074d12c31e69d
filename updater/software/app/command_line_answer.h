#pragma once

struct CommandLine;

// For a command line that asks for no run: writes the help or the version on standard output
// (exit status 0), or what is wrong on standard error (command_line_error_status), and returns
// the exit status. Needs no display; the help makes an application object that needs none.
int answer_command_line(CommandLine const& command_line, int argc, char** argv);
