#include "startup.h"

#include "connections.h"
#include "dfu/command.h"
#include "dfu/desired_firmware.h"
#include "dfu/dfu_util.h"
#include "dfu/simulator.h"
#include "error_stream_log.h"
#include "files/file_support.h"
#include "files/files.h"
#include "files/platform.h"
#include "files/stale_folders.h"
#include "gui/fonts.h"
#include "gui/log_message_handler.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/main_window_factory.h"
#include "headless_run.h"
#include "outcome_recorder.h"
#include "parallel_station.h"
#include "presentation/presenter.h"
#include "process_objects.h"
#include "report_line.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

namespace {

OutcomeRecorder* recorder = nullptr; // with --record; owned by the presenter once there is one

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
    sm_A->use_program_pace();
    sm_A->enable_debug_output();
}

// Without -l the window stays empty but for the line that tells why.
void create_log_window() {
    logWindow = new LogWindow(nullptr);
    if (use_log_window)
        qInstallMessageHandler(logWindowMessageHandler);
    else
        logWindow->dialog->show_not_recording();
}

// Without a window: no fonts and no log window; -l still writes the log to the error stream.
void prepare_output() {
    if (headless_options.headless) {
        if (use_log_window)
            qInstallMessageHandler(error_stream_message_handler);
        return;
    }
    support::setup_fonts();
    create_log_window();
}

void add_flow_connections() {
    if (headless_options.headless)
        add_headless_connections();
    else
        add_connections(qApp);
}

void create_main_window() {
    mainWindow = MainWindow_factory(&settings, nullptr, simulator::use);
    mainWindow->setWindowTitle(QStringLiteral("Brelmor Firmware Upgrade Tool"));
}

// The worker starts from the event loop once the flow is in its initial state, so the flow
// never misses the worker's first signal.
void create_flow() {
    sm_B = new SM_B(sm_A, settings.desired_type, settings.desired_revision);
    sm_B->enable_debug_output();
    sm_B->judging_trace_to_log = headless_options.headless; // stdout carries the report
    presenter = new Presentation::Presenter(sm_B, settings.gui, sm_B);
    if (recorder) { // before any other listener: the line is on disk before the outcome is told
        recorder->setParent(presenter);
        recorder->listen(presenter->outcomes());
    }
    add_flow_connections();
    QObject::connect(sm_B, &QStateMachine::started, [] {
        qInfo() << "Starting sm_A";
        sm_A->start(QThread::InheritPriority);
    });
    sm_B->start();
}

// Every attached unit at once: a worker and a flow of its own for each, made as units come.
void start_parallel_station() {
    ParallelStation::Carried const carried{working_file(Files::desired_FW_fileName_dfu),
                                           working_file(Files::desired_FW_fileName_bin),
                                           Files::external_dir.path()};
    auto* station = new ParallelStation(carried, settings, headless_options, recorder,
                                        QCoreApplication::instance());
    if (recorder)
        recorder->setParent(station);
    use_parallel_station(station);
    station->start();
}

// On standard error and in the log; in a window also in a message box, where one can be shown.
void tell_startup_failure(QString const& message) {
    qInfo().noquote() << message;
    print_error_line(message);
    if (headless_options.headless)
        return;
    QString const platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Brelmor Firmware Upgrade Tool"), message);
}

// The newline that open() added is told: the line it ended is a record cut off, not a whole one.
void tell_repaired_record_file() {
    QString const message =
        QStringLiteral("The record file %1 did not end with a newline (an earlier run may have "
                       "been cut off); one was added so that the next record starts on a line "
                       "of its own.")
            .arg(record_path);
    qInfo().noquote() << message;
    print_error_line(message);
}

bool open_record_file() {
    if (record_path.isEmpty())
        return true;
    recorder = new OutcomeRecorder;
    if (recorder->open(record_path)) {
        if (recorder->repaired_last_line())
            tell_repaired_record_file();
        return true;
    }
    tell_startup_failure(QStringLiteral("The tool cannot open the record file %1 for appending: "
                                        "%2. Name a file in a writable folder with --record.")
                             .arg(record_path, recorder->error()));
    delete recorder;
    recorder = nullptr;
    return false;
}

// The carried dfu-util runs from the temporary folder; where it cannot start, no unit could
// ever be found, and the tool would only show "no unit" for ever. A banner other than the
// expected one is only logged.
bool dfu_util_runs() {
    QString start_failure;
    DFU::dfu_util::execution_test(&start_failure);
    if (start_failure.isEmpty() || simulator::use)
        return true;
    QString const folder = Files::external_dir.path();
    QString const cause =
        support_misc::mounted_noexec(folder)
            ? QStringLiteral("its file system is mounted noexec, so no program may run there")
            : start_failure;
    tell_startup_failure(QStringLiteral("The tool cannot start dfu-util from its temporary folder "
                                        "%1: %2. Set TMPDIR to a folder on a file system where "
                                        "programs may run, and start it again.")
                             .arg(folder, cause));
    return false;
}

void log_platform() {
    qInfo() << "Compiled for platform (OS):" << support_misc::compiled_for_platform()
            << "with 'DEBUG'" << (support_misc::compiled_w_DEBUG ? "defined" : "not defined");
}

} // namespace

bool GUI_init() {
    prepare_output();
    // Without it, dfu-util would be looked up on PATH and its files written at the root.
    if (!Files::external_dir_usable())
        return false;
    Files::write_owner_file(Files::external_dir.path());
    Files::remove_folders_of_dead_runs(Files::external_dir.path());
    if (!open_record_file())
        return false;
    log_simulator_choice();
    prepare_dfu_util_commands();
    log_platform();
    bool const extracted = Files::extract_resources(
        {Files::desired_FW_dfu, Files::desired_FW_bin, Files::dfu_util, Files::libusb}, true);
    // Without its files the tool could only show "no unit" for ever.
    if (!extracted) {
        tell_startup_failure(
            QStringLiteral("The tool cannot copy its files into the temporary folder %1 (disk "
                           "full or not writable). Free space there, or set TMPDIR to another "
                           "folder, and start it again.")
                .arg(Files::external_dir.path()));
        return false;
    }
    support_misc::mark_file_executable(DFU::dfu_util::full_path());
    if (!dfu_util_runs())
        return false;
    log_desired_firmware();
    if (!Settings::setup_settings(settings, Settings::carried_settings_path,
                                  DFU::desired_FW_Info()))
        return false;
    if (recorder)
        recorder->set_context(record_context(working_file(Files::desired_FW_fileName_bin),
                                             settings.desired_revision));
    if (headless_options.parallel) {
        start_parallel_station();
        return true;
    }
    if (!headless_options.headless)
        create_main_window();
    create_device_worker();
    create_flow();
    if (mainWindow)
        mainWindow->show();
    return true;
}

int GUI_cleanup(int exec_result) {
    qInfo() << "app.exec() returns:" << exec_result;
    sm_B->stop();
    sm_A->do_stop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    delete_machines();
    return exec_result;
}

void delete_machines() {
    delete sm_A;
    sm_A = nullptr;
    delete sm_B;
    sm_B = nullptr;
    presenter = nullptr; // deleted with the flow
}
