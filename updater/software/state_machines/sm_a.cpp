#include "sm_a.h"

#include "dfu/firmware_transfer.h"
#include "dfu/read_device_info.h"
#include "dfu/scan.h"

#include <QDebug>
#include <QMutexLocker>

#include <utility>

namespace {

// The first pass scans at once; later passes without a unit pause first.
bool first_pass_done = false;

// Only the worker thread touches it, through the debug output's direct connections.
bool last_was_polling = false;

// One unit present and readable by the operations, which select by vendor id alone.
DFU::DeviceItem const* the_one_unit(DFU::ScanResult const& scan) {
    return scan.error == 0 && scan.devices.size() == 1 ? &scan.devices.front() : nullptr;
}

} // namespace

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
}

void SM_A::set_command(Command c) {
    QMutexLocker const lock(&mutex);
    command = c;
}

SM_A::Command SM_A::get_command() {
    QMutexLocker const lock(&mutex);
    return command;
}

void SM_A::do_stop() {
    QMutexLocker const lock(&mutex);
    stop_requested = true;
}

bool SM_A::is_stopping() {
    QMutexLocker const lock(&mutex);
    return stop_requested;
}

SM_A::Command SM_A::take_command() {
    QMutexLocker const lock(&mutex);
    Command const taken = command;
    command = None;
    return taken;
}

void SM_A::drop_pending_command() {
    if (take_command() == UploadAndVerify)
        emit sig_FwUploadedDiffers();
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
    if (first_pass_done)
        msleep(ulong(rescan_delay_ms));
    first_pass_done = true;
    return State::A2;
}

SM_A::State SM_A::scan() {
    emit sig_A2_entered();
    emit sig_scanning();
    DFU::ScanResult const result = DFU::make_scan();
    DFU::DeviceItem const* unit = the_one_unit(result);
    if (!unit)
        return State::A0;
    if (unit->serial == current_serial)
        return State::A4;
    return read_new_unit(*unit);
}

SM_A::State SM_A::read_new_unit(DFU::DeviceItem const& unit) {
    emit sig_readingInfo();
    emit sig_NoDevConn();
    drop_pending_command();
    current_serial = unit.serial;
    DFU::CommandResult const read = DFU::read_device_info(&unit, &device_info);
    // A click made while the window still showed the previous unit is not for this one.
    drop_pending_command();
    if (read.exit_code != 0) {
        emit sig_DeviceError(read.output);
        return State::A7;
    }
    emit sig_DevConn();
    return State::A4;
}

SM_A::State SM_A::poll() {
    emit sig_A4_entered();
    if (is_stopping())
        return State::Stopped;
    msleep(ulong(poll_interval_ms));
    switch (get_command()) {
    case Download:
        return State::A5;
    case UploadAndVerify:
        return State::A6;
    case None:
        break;
    }
    return State::A2;
}

SM_A::State SM_A::download() {
    emit sig_A5_entered();
    set_command(None);
    // The last scan is up to a poll interval old and dfu-util writes to whatever single unit is
    // attached: never write unless the unit the user clicked for is still the one there.
    if (!still_the_current_unit())
        return State::A0;
    emit sig_FwDownloading();
    DFU::download_FW_to_device(desired_bin_path);
    emit sig_FwDownloaded();
    return State::A0;
}

SM_A::State SM_A::upload_and_verify() {
    emit sig_A6_entered();
    set_command(None);
    // A verification of another unit than the one judged would not say anything about it.
    if (!still_the_current_unit()) {
        emit sig_FwUploadedDiffers();
        return State::A0;
    }
    emit sig_FwUploading();
    if (DFU::upload_and_compare_FW_bin(desired_bin_path, uploaded_bin_path)) {
        qDebug() << "Uploaded FW matches";
        emit sig_FwUploadedMatches();
    } else {
        qDebug() << "Uploaded FW does not match";
        emit sig_FwUploadedDiffers();
    }
    return State::A2;
}

bool SM_A::still_the_current_unit() {
    DFU::ScanResult const result = DFU::make_scan();
    DFU::DeviceItem const* unit = the_one_unit(result);
    return unit && unit->serial == current_serial;
}

SM_A::State SM_A::wait_out_faulty_unit() {
    emit sig_A7_entered();
    emit sig_scanning();
    do {
        if (is_stopping())
            return State::Stopped;
        msleep(ulong(poll_interval_ms));
    } while (still_the_current_unit());
    return State::A0;
}

namespace {

void log_signal(char const* name, bool polling) {
    bool const repeated_polling =
        last_was_polling && (qstrcmp(name, "NoDevConn") == 0 || qstrcmp(name, "scanning") == 0);
    if (!repeated_polling)
        qDebug().noquote() << QStringLiteral("SM_A: /sig_") + QString::fromLatin1(name);
    last_was_polling = polling;
}

} // namespace

void SM_A::enable_debug_output() {
    qInfo() << "SM_A: Adding connections to show debug output (state transitions)";
    auto const logged = [this](auto signal, char const* name, bool polling) {
        connect(this, signal, [name, polling] { log_signal(name, polling); });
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
