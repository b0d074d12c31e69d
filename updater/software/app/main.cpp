#include "command_line.h"
#include "command_line_answer.h"
#include "command_line_use.h"
#include "dfu/broken_pipes.h"
#include "headless_run.h"
#include "startup.h"
#include "termination_signals.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // A reader that went away (a closed pipe or terminal) must not end the program, least of all
    // during a write: the failed print is told to whoever printed, and dfu-util, which inherits
    // the ignored signal, goes on with its transfer.
    DFU::ignore_broken_pipes();
    // Read before any application object: a QApplication needs a display, and neither a wrong
    // command line nor the help or the version may need one.
    CommandLine const command_line = parse_command_line(arguments_of(argc, argv));
    if (command_line.request != CommandLine::Request::run)
        return answer_command_line(command_line, argc, argv);
    if (command_line.headless.headless) {
        QCoreApplication app(argc, argv);
        use_command_line(command_line);
        return run_headless(app);
    }
    QApplication app(argc, argv);
    use_command_line(command_line);
    quit_on_termination_signals(&app);
    if (!GUI_init())
        return EXIT_FAILURE;
    int const result = QApplication::exec();
    return GUI_cleanup(result);
}
