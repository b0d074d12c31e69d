/*
 * Acts on a command line that asks for no run: help or version go to standard output with status
 * 0, and any other request is written to standard error as an error with status 64.
 */
#include "command_line_answer.h"

#include "command_line.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void write_line(std::FILE* stream, QString const& text) {
    std::fputs(qPrintable(text.endsWith('\n') ? text : text + '\n'), stream);
}

int show_help(int argc, char** argv) {
    // Only the help builds an application object, which lives until its text is written.
    QCoreApplication const app(argc, argv);
    write_line(stdout, command_line_help());
    return EXIT_SUCCESS;
}

} // namespace

int answer_command_line(CommandLine const& command_line, int argc, char** argv) {
    if (command_line.request == CommandLine::Request::help)
        return show_help(argc, argv);
    if (command_line.request == CommandLine::Request::version) {
        write_line(stdout, command_line.message);
        return EXIT_SUCCESS;
    }
    write_line(stderr, command_line.message);
    return command_line_error_status;
}
