#pragma once

#include "headless_options.h"

#include <QString>
#include <QStringList>

// The exit status of a command line that cannot be used, with or without a window (EX_USAGE of
// sysexits.h, which not every platform has).
constexpr int command_line_error_status = 64;

// What the command line asks for. Read before any application object exists, so that a wrong
// command line, the help and the version need no display.
struct CommandLine {
    enum class Request { run, help, version, error };

    Request request = Request::run;
    QString message;               // the version line, or what is wrong, ready to print; else empty
    bool use_simulator = false;    // -s
    bool no_use_simulator = false; // -S
    bool log_window = false;       // -l
    QString record_path;           // --record: append a line per unit outcome here; empty: none
    HeadlessOptions headless;
};

// The program's arguments as QCoreApplication::arguments() would give them.
QStringList arguments_of(int argc, char** argv);

// arguments: the program's path first. Messages name the program by the path's last part.
CommandLine parse_command_line(QStringList const& arguments);

// The text for --help. Needs an application object, from which Qt takes the usage line.
QString command_line_help();
