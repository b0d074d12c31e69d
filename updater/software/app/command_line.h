#pragma once

class QCoreApplication;

// Reads the command line into simulator::use, use_log_window and headless_options; prints the
// help and ends the process for --help. False, after saying why on the error stream, when the
// command line cannot be used.
bool parse_arguments(QCoreApplication* app);

// Whether the command line asks for a run without a window (--headless, or only the help), so
// that main can make an application object that needs no display. Looked at before Qt is.
bool wants_no_window(int argc, char** argv);
