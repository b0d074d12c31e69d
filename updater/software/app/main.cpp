#include "startup.h"
#include "termination_signals.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quit_on_termination_signals(&app);
    GUI_init();
    int const result = QApplication::exec();
    return GUI_cleanup(result);
}
