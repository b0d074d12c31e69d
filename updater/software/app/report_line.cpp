#include "report_line.h"

#include <cstdio>

void print_report_line(QString const& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void print_error_line(QString const& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stderr);
    std::fflush(stderr);
}
