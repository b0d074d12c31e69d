/*
 * Copies a parsed command line into the process-wide settings. It logs the simulator flags first,
 * so the log shows the value simulator::use had before -s or -S changed it.
 */
#include "command_line_use.h"

#include "command_line.h"
#include "dfu/simulator.h"
#include "process_objects.h"

#include <QDebug>

namespace {

void log_simulator_flags(bool s_set, bool S_set) {
    auto const text_of = [](bool value) { return value ? "true" : "false"; };
    qDebug().nospace() << "Initial value of 'simulator::use'=" << text_of(simulator::use)
                       << ", isSet('-s')=" << text_of(s_set) << ", isSet('-S')=" << text_of(S_set);
}

} // namespace

void use_command_line(CommandLine const& command_line) {
    log_simulator_flags(command_line.use_simulator, command_line.no_use_simulator);
    if (command_line.use_simulator)
        simulator::use = true;
    // Applied after -s, so with both flags the simulator is off.
    if (command_line.no_use_simulator)
        simulator::use = false;
    // -l can only turn the log window on; without it, use_log_window keeps its value.
    if (command_line.log_window)
        use_log_window = true;
    record_path = command_line.record_path;
    headless_options = command_line.headless;
}
