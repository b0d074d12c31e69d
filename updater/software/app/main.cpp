#include "command_line.h"
#include "headless_run.h"
#include "startup.h"
#include "termination_signals.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Decided before any Qt object exists: a QApplication needs a display.
    if (wants_no_window(argc, argv)) {
        QCoreApplication app(argc, argv);
        return run_headless(app);
    }
    QApplication app(argc, argv);
    quit_on_termination_signals(&app);
    if (!GUI_init())
        return EXIT_FAILURE;
    int const result = QApplication::exec();
    return GUI_cleanup(result);
}
