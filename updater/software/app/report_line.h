#pragma once

#include <QString>

#include <functional>

// Writes one line of headless mode's report to standard output and flushes it, so that a
// script reading through a pipe sees it at once. Every character outside printable ASCII prints
// as \xHH (its UTF-8 bytes): what a unit reports can neither break a line nor forge one.
void print_report_line(QString const& line);

// Writes one line to the error stream, apart from the log; a control character in it prints as
// \xHH.
void print_error_line(QString const& line);

// The printable form of one word of a line (a serial number in a prefix): a space and a
// backslash print as \x20 and \x5C too, so that the word is one and can be read back.
QString printable_word(QString const& text);

// Called once, from the thread that wrote, when standard output or error can no longer be
// written: whoever read them has gone (a closed pipe, a terminal that went away). The program
// goes on without them; a second call replaces the first handler.
void when_audience_gone(std::function<void()> handler);
