#include "headless_run.h"

#include "headless_connections.h"
#include "headless_station.h"
#include "startup.h"
#include "termination_signals.h"

#include <QCoreApplication>

int run_headless(QCoreApplication& app) {
    on_termination_signals(&app, end_headless_run_on_signal);
    if (!GUI_init())
        return headless_exit::startup_failed;
    int const result = QCoreApplication::exec();
    return GUI_cleanup(result);
}
