#pragma once

#include <QString>

// Writes one line of headless mode's report to standard output and flushes it, so that a
// script reading through a pipe sees it at once.
void print_report_line(QString const& line);

// Writes one line to the error stream, apart from the log.
void print_error_line(QString const& line);
