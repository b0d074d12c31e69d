#include "startup.h"
#include "termination_signals.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quit_on_termination_signals(&app);
    if (!GUI_init())
        return EXIT_FAILURE;
    int const result = QApplication::exec();
    return GUI_cleanup(result);
}
