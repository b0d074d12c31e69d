#include "startup.h"

#include "dfu/command.h"
#include "dfu/desired_firmware.h"
#include "dfu/dfu_util.h"
#include "dfu/simulator.h"
#include "files/file_support.h"
#include "files/files.h"
#include "files/platform.h"
#include "process_objects.h"
#include "state_machines/sm_a.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {

char const* text_of(bool value) { return value ? "true" : "false"; }

void log_simulator_choice() {
    if (simulator::use)
        qInfo() << "Will use simulator (i.e. option 'use_simulator).";
    else
        qInfo() << "Will use real device (i.e. no option 'use_simulator'.)";
}

void prepare_dfu_util_commands() {
    if (simulator::use)
        simulator::setup_for_simulated_dfu_util(simulator::normal_progress);
    else
        DFU::Command::path = Files::external_dir.path();
}

void log_desired_firmware() {
    QDebug line = qInfo();
    line.noquote() << "Desired (embedded)" << DFU::desired_FW_Info();
}

QString working_file(QString const& name) {
    return Files::external_dir.path() + QStringLiteral("/") + name;
}

void create_device_worker() {
    sm_A = new SM_A(working_file(Files::desired_FW_fileName_dfu),
                    working_file(Files::desired_FW_fileName_bin),
                    working_file(Files::uploaded_FW_fileName_bin), nullptr);
    sm_A->rescan_delay_ms = 500;
    sm_A->poll_interval_ms = 1000;
    sm_A->enable_debug_output();
}

void log_platform() {
    qInfo() << "Compiled for platform (OS):" << support_misc::compiled_for_platform()
            << "with 'DEBUG'" << (support_misc::compiled_w_DEBUG ? "defined" : "not defined");
}

} // namespace

void parse_arguments(QCoreApplication* app) {
    QCommandLineOption const use_simulator({"s", "use-simulator"},
                                           "Use simulated device interaction.");
    QCommandLineOption const no_use_simulator({"S", "no-use-simulator"},
                                              "Disable use of simulated device interaction.");
    QCommandLineOption const log_window({"l", "use-log-window"},
                                        "Enable use of log window (open it with Ctrl-l)");
    QCommandLineParser parser;
    parser.addOption(use_simulator);
    parser.addOption(no_use_simulator);
    parser.addOption(log_window);
    parser.process(*app);

    qDebug().nospace() << "Initial value of 'simulator::use'=" << text_of(simulator::use)
                       << ", isSet('-s')=" << text_of(parser.isSet(use_simulator))
                       << ", isSet('-S')=" << text_of(parser.isSet(no_use_simulator));
    if (parser.isSet(use_simulator))
        simulator::use = true;
    if (parser.isSet(no_use_simulator))
        simulator::use = false;
    if (parser.isSet(log_window))
        use_log_window = true;
}

void GUI_init() {
    parse_arguments(QCoreApplication::instance());
    log_simulator_choice();
    prepare_dfu_util_commands();
    log_platform();
    Files::extract_resources(
        {Files::desired_FW_dfu, Files::desired_FW_bin, Files::dfu_util, Files::libusb}, true);
    support_misc::mark_file_executable(DFU::dfu_util::full_path());
    DFU::dfu_util::execution_test();
    log_desired_firmware();
    create_device_worker();
}

int GUI_cleanup(int exec_result) {
    qInfo() << "app.exec() returns:" << exec_result;
    if (sm_A)
        sm_A->do_stop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    delete sm_A;
    sm_A = nullptr;
    return exec_result;
}
