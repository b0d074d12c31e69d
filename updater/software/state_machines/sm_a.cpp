#include "sm_a.h"

#include "dfu/firmware_check.h"
#include "dfu/firmware_transfer.h"
#include "dfu/read_device_info.h"
#include "dfu/scan.h"
#include "transfer_progress.h"

#include <QDebug>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <utility>

SM_A::SM_A(QString desired_dfu_path, QString desired_bin_path, QString uploaded_bin_path,
           QObject* parent)
    : QThread(parent), desired_dfu_path(std::move(desired_dfu_path)),
      desired_bin_path(std::move(desired_bin_path)),
      uploaded_bin_path(std::move(uploaded_bin_path)) {
    qDebug() << "SM_A created";
}

SM_A::~SM_A() {
    do_stop();
    qDebug() << "SM_A: Waiting in dtor";
    wait();
    // QThread::wait() tells a thread that had already ended through a lock ThreadSanitizer does
    // not see; taking the mutex the run took last shows it that the run's work is all done.
    std::lock_guard<std::mutex> const ended(mutex);
}

void SM_A::set_command(Command c, QString const& serial) {
    {
        std::lock_guard<std::mutex> const lock(mutex);
        command = PendingCommand{c, serial};
    }
    wake.notify_all();
}

SM_A::Command SM_A::get_command() {
    return get_pending_command().command;
}

SM_A::PendingCommand SM_A::get_pending_command() {
    std::lock_guard<std::mutex> const lock(mutex);
    return command;
}

void SM_A::do_stop() {
    request_stop();
}

bool SM_A::is_stopping() {
    std::lock_guard<std::mutex> const lock(mutex);
    return stop_requested;
}

bool SM_A::request_stop() {
    bool running_transfer = false;
    {
        std::lock_guard<std::mutex> const lock(mutex);
        stop_requested = true;
        running_transfer = transferring;
    }
    wake.notify_all();
    return running_transfer;
}

bool SM_A::pause_unless_stopping(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested; });
}

// A click acts at once: the poll's pause ends when a command is given, as well as on a stop.
bool SM_A::poll_pause() {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::milliseconds(poll_interval_ms),
                  [this] { return stop_requested || command.command != None; });
    return !stop_requested;
}

// The last check before a write or read-back starts, in one step with marking it as running:
// nothing is erased or read after a stop was asked for.
bool SM_A::begin_transfer() {
    std::lock_guard<std::mutex> const lock(mutex);
    transferring = !stop_requested;
    return transferring;
}

void SM_A::end_transfer() {
    std::lock_guard<std::mutex> const lock(mutex);
    transferring = false;
}

SM_A::PendingCommand SM_A::take_command() {
    std::lock_guard<std::mutex> const lock(mutex);
    PendingCommand const taken = command;
    command = PendingCommand();
    return taken;
}

// Compares the pending command's unit with the current one and takes it in one step, so that a
// command set meanwhile is neither lost nor carried out for the wrong unit. False when none was
// pending; a command for another unit is dropped and leaves taken_command empty.
bool SM_A::take_command_for_current_unit() {
    taken_command = take_command();
    if (taken_command.command == None)
        return false;
    if (taken_command.serial != current_serial) {
        if (taken_command.command == UploadAndVerify)
            emit sig_FwUploadedDiffers();
        taken_command = PendingCommand();
    }
    return true;
}

// True when a command was pending.
bool SM_A::drop_pending_command() {
    Command const dropped = take_command().command;
    if (dropped == UploadAndVerify)
        emit sig_FwUploadedDiffers();
    return dropped != None;
}

void SM_A::run() {
    State state = State::A0;
    while (state != State::Stopped) {
        switch (state) {
        case State::A0:
            state = forget_unit();
            break;
        case State::A1:
            state = report_no_unit();
            break;
        case State::A2:
            state = scan();
            break;
        case State::A4:
            state = poll();
            break;
        case State::A5:
            state = download();
            break;
        case State::A6:
            state = upload_and_verify();
            break;
        case State::A7:
            state = wait_out_faulty_unit();
            break;
        case State::Stopped:
            break;
        }
    }
    std::lock_guard<std::mutex> const ended(mutex); // see ~SM_A
}

SM_A::State SM_A::forget_unit() {
    emit sig_A0_entered();
    current_serial.clear();
    drop_pending_command();
    return State::A1;
}

SM_A::State SM_A::report_no_unit() {
    emit sig_A1_entered();
    if (is_stopping())
        return State::Stopped;
    device_info = DFU::DeviceInfo();
    emit sig_NoDevConn();
    bool const restarting = std::chrono::steady_clock::now() < restart_rescans_until;
    if (first_pass_done && !pause_unless_stopping(restarting ? restart_rescan_ms : rescan_delay_ms))
        return State::Stopped;
    first_pass_done = true;
    return State::A2;
}

SM_A::State SM_A::scan() {
    emit sig_A2_entered();
    emit sig_scanning();
    DFU::ScanResult const result = DFU::make_scan(bound_serial);
    DFU::DeviceItem const* unit = the_one_unit(result);
    if (!unit) {
        report_scan_problem(result);
        return State::A0;
    }
    if (unit->serial == current_serial)
        return State::A4;
    return read_new_unit(*unit);
}

// A command still pending here was given while the window showed the previous unit; the flow
// may have set it after it had seen this sig_NoDevConn, so after dropping it the worker starts
// over and reports the change once more.
SM_A::State SM_A::read_new_unit(DFU::DeviceItem const& unit) {
    emit sig_readingInfo();
    emit sig_NoDevConn();
    restart_rescans_until = {};
    if (drop_pending_command())
        return State::A0;
    current_serial = unit.serial;
    DFU::CommandResult const read =
        DFU::read_device_info(&unit, &device_info, QFileInfo(uploaded_bin_path).path());
    if (drop_pending_command())
        return State::A0;
    if (read.host_fault) {
        report_problem(HostDisk, read.output);
        return wait_out_host_fault();
    }
    if (read.exit_code != 0) {
        report_problem(Unreadable, QStringLiteral("unit %1, %2").arg(unit.serial, read.output));
        emit sig_DeviceError(read.output);
        return State::A7;
    }
    report_problem(NoProblem, {});
    emit sig_DevConn();
    return State::A4;
}

SM_A::State SM_A::poll() {
    emit sig_A4_entered();
    if (is_stopping())
        return State::Stopped;
    if (!poll_pause())
        return State::Stopped;
    if (!take_command_for_current_unit())
        return State::A2;
    switch (taken_command.command) {
    case Download:
        return State::A5;
    case UploadAndVerify:
        return State::A6;
    case None: // given for a unit that is gone
        break;
    }
    return State::A0;
}

SM_A::State SM_A::download() {
    emit sig_A5_entered();
    taken_command = PendingCommand();
    // The last scan is up to a poll interval old: never write unless the unit the user clicked
    // for is still the one there.
    if (!still_the_current_unit())
        return State::A0;
    if (!begin_transfer())
        return State::Stopped;
    emit sig_FwDownloading();
    int const exit_code = DFU::download_FW_to_device(DFU::DeviceItem{current_serial},
                                                     desired_bin_path, progress_of(Write));
    end_transfer();
    restart_rescans_until = std::chrono::steady_clock::now() + restart_rescans_for;
    if (exit_code != 0) {
        qInfo().noquote() << QStringLiteral("Writing the firmware to unit %1 failed: dfu-util "
                                            "exit code %2; the unit may hold a partial image")
                                 .arg(current_serial)
                                 .arg(exit_code);
        emit sig_FwDownloadFailed(exit_code);
    }
    emit sig_FwDownloaded();
    return State::A0;
}

SM_A::State SM_A::upload_and_verify() {
    emit sig_A6_entered();
    taken_command = PendingCommand();
    // A verification of another unit than the one judged would not say anything about it.
    if (!still_the_current_unit()) {
        emit sig_FwUploadedDiffers();
        return State::A0;
    }
    if (!begin_transfer())
        return State::Stopped;
    emit sig_FwUploading();
    DFU::DeviceItem const unit{current_serial};
    DFU::CheckResult const check =
        DFU::check_FW_on_device(unit, desired_bin_path, uploaded_bin_path, progress_of(Check));
    end_transfer();
    report_check(check);
    return State::A2;
}

// A check that this computer could not make says nothing about the unit: it is not a difference.
void SM_A::report_check(DFU::CheckResult const& check) {
    switch (check.verdict) {
    case DFU::CheckResult::matches:
        qDebug() << "Uploaded FW matches";
        emit sig_FwUploadedMatches();
        break;
    case DFU::CheckResult::host_fault:
        qInfo().noquote() << QStringLiteral("The check of unit %1 could not be made: %2")
                                 .arg(current_serial, check.cause);
        emit sig_FwCheckNotMade(check.cause);
        break;
    case DFU::CheckResult::differs:
    case DFU::CheckResult::not_read:
        qDebug() << "Uploaded FW does not match";
        emit sig_FwUploadedDiffers();
        break;
    }
}

void SM_A::report_scan_problem(DFU::ScanResult const& scan) {
    if (scan.devices.size() > 1) {
        QStringList serials;
        for (DFU::DeviceItem const& item : scan.devices)
            serials << item.serial;
        report_problem(SeveralUnits, serials.join(QStringLiteral(", ")));
    } else if (scan.bad_serial) {
        report_problem(BadSerial, QStringLiteral("a unit lists a serial number that is not 1 to "
                                                 "64 hexadecimal digits; it is not used"));
    } else if (scan.timed_out) {
        report_problem(Unreadable, QStringLiteral("the listing of units did not end in time"));
    } else if (scan.no_access) {
        report_problem(NoAccess, QStringLiteral("dfu-util reported LIBUSB_ERROR_ACCESS"));
    } else {
        report_problem(NoProblem, {});
    }
}

// Reported once per change, so that polling does not repeat it.
void SM_A::report_problem(Problem problem, QString const& cause) {
    if (problem == reported_problem)
        return;
    reported_problem = problem;
    switch (problem) {
    case SeveralUnits:
        qInfo().noquote() << QStringLiteral("More than one unit in DFU mode: ") + cause;
        break;
    case NoAccess:
        qInfo().noquote() << QStringLiteral("A unit in DFU mode cannot be opened by this user (") +
                                 cause +
                                 QStringLiteral("); packaging/udev/70-brelmor-updater.rules "
                                                "gives the logged-in user access");
        break;
    case Unreadable:
        qInfo().noquote() << QStringLiteral("A unit in DFU mode could not be read: ") + cause;
        break;
    case BadSerial:
        qInfo().noquote() << QStringLiteral("A unit in DFU mode cannot be served: ") + cause;
        break;
    case HostDisk:
        qInfo().noquote() << QStringLiteral("A unit in DFU mode was not judged: ") + cause;
        break;
    case NoProblem:
        break;
    }
    emit sig_UnitProblem(problem);
}

DFU::ProgressCallback SM_A::progress_of(Transfer transfer) {
    qint64 const total = DFU::size_of_binary_file(desired_bin_path);
    auto const progress = std::make_shared<TransferProgress>(
        [this, transfer, total](int percent, qint64 bytes) {
            emit sig_Progress(transfer, percent, bytes, total);
        },
        std::chrono::milliseconds(100));
    return [progress](DFU::Progress const& line) { progress->take(line); };
}

// One unit present, and only one: two units count as none. A worker bound to a serial number
// takes no other unit, whatever dfu-util made of its -S.
DFU::DeviceItem const* SM_A::the_one_unit(DFU::ScanResult const& scan) const {
    if (scan.error != 0 || scan.devices.size() != 1)
        return nullptr;
    DFU::DeviceItem const& unit = scan.devices.front();
    return bound_serial.isEmpty() || unit.serial == bound_serial ? &unit : nullptr;
}

bool SM_A::still_the_current_unit() {
    DFU::ScanResult const result = DFU::make_scan(bound_serial);
    DFU::DeviceItem const* unit = the_one_unit(result);
    return unit && unit->serial == current_serial;
}

SM_A::State SM_A::wait_out_faulty_unit() {
    emit sig_A7_entered();
    emit sig_scanning();
    do {
        if (!pause_unless_stopping(poll_interval_ms))
            return State::Stopped;
    } while (still_the_current_unit());
    return State::A0;
}

// The unit is read again, by itself, once this computer can store what it gives; until then
// it is neither judged nor reported as faulty.
SM_A::State SM_A::wait_out_host_fault() {
    emit sig_scanning();
    do {
        if (!pause_unless_stopping(poll_interval_ms))
            return State::Stopped;
        if (DFU::reads_storage_fault(QFileInfo(uploaded_bin_path).path()).isEmpty()) {
            current_serial.clear();
            return State::A0;
        }
    } while (still_the_current_unit());
    return State::A0;
}

void SM_A::log_signal(char const* name, bool polling) {
    bool const repeated_polling =
        last_was_polling && (qstrcmp(name, "NoDevConn") == 0 || qstrcmp(name, "scanning") == 0);
    if (!repeated_polling)
        qDebug().noquote() << QStringLiteral("SM_A: /sig_") + QString::fromLatin1(name);
    last_was_polling = polling;
}

void SM_A::enable_debug_output() {
    qInfo() << "SM_A: Adding connections to show debug output (state transitions)";
    auto const logged = [this](auto signal, char const* name, bool polling) {
        connect(this, signal, [this, name, polling] { log_signal(name, polling); });
    };
    logged(&SM_A::sig_NoDevConn, "NoDevConn", true);
    logged(&SM_A::sig_scanning, "scanning", true);
    logged(&SM_A::sig_readingInfo, "readingInfo", false);
    logged(&SM_A::sig_DevConn, "DevConn", false);
    logged(&SM_A::sig_FwDownloading, "FwDownloading", false);
    logged(&SM_A::sig_FwDownloaded, "FwDownloaded", false);
    logged(&SM_A::sig_FwUploading, "FwUploading", false);
    logged(&SM_A::sig_FwUploadedDiffers, "FwUploadedDiffers", false);
    logged(&SM_A::sig_FwUploadedMatches, "FwUploadedMatches", false);
}
