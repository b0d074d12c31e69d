/*
 * Records the device worker's signals by connecting lambdas that append names to a vector guarded
 * by one mutex. The connections have no context object, so the lambdas run directly in the thread
 * that emits. names(), last_serial() and last_unit() copy under the same mutex, so a test thread
 * can read while the worker is still appending.
 */
#include "worker_signal_log.h"

#include "state_machines/sm_a.h"

#include <utility>

void WorkerSignalLog::watch(SM_A& worker) {
    using Signal = void (SM_A::*)();
    // The signals without arguments, each paired with the name it records; state entries record
    // only the state's name, such as "A3".
    std::pair<Signal, char const*> const signals_[] = {
        {&SM_A::sig_NoDevConn, "NoDevConn"},
        {&SM_A::sig_scanning, "scanning"},
        {&SM_A::sig_readingInfo, "readingInfo"},
        {&SM_A::sig_FwDownloading, "FwDownloading"},
        {&SM_A::sig_FwDownloaded, "FwDownloaded"},
        {&SM_A::sig_FwUploading, "FwUploading"},
        {&SM_A::sig_FwUploadedDiffers, "FwUploadedDiffers"},
        {&SM_A::sig_FwUploadedMatches, "FwUploadedMatches"},
        {&SM_A::sig_A0_entered, "A0"},
        {&SM_A::sig_A1_entered, "A1"},
        {&SM_A::sig_A2_entered, "A2"},
        {&SM_A::sig_A3_entered, "A3"},
        {&SM_A::sig_A4_entered, "A4"},
        {&SM_A::sig_A5_entered, "A5"},
        {&SM_A::sig_A6_entered, "A6"},
        {&SM_A::sig_A7_entered, "A7"},
    };
    // Each name becomes a QString once, when connecting, and the lambda captures it by value.
    for (auto const& [signal, name] : signals_)
        QObject::connect(&worker, signal, [this, name = QString(name)] { add(name); });
    // Runs in the thread that emits, while the worker's record is its own.
    QObject::connect(&worker, &SM_A::sig_DevConn, [this, &worker] {
        {
            // The serial and device info are copied in the emitting thread at the moment of the
            // signal, under the lock; they are stored before "DevConn" is appended, so once a test
            // sees "DevConn" the matching unit can already be read.
            std::lock_guard<std::mutex> const lock(mutex);
            connected_serial = worker.current_serial;
            connected_info = worker.device_info;
        }
        add("DevConn");
    });
    // A signal's argument is appended after a colon, so sig_UnitProblem(3) records
    // "UnitProblem:3".
    QObject::connect(&worker, &SM_A::sig_UnitProblem,
                     [this](int problem) { add("UnitProblem:" + QString::number(problem)); });
    QObject::connect(&worker, &SM_A::sig_FwDownloadFailed, [this](int exit_code) {
        add("FwDownloadFailed:" + QString::number(exit_code));
    });
    // The message is kept verbatim, including a trailing line feed, as the device worker test
    // relies on.
    QObject::connect(&worker, &SM_A::sig_DeviceError,
                     [this](QString message) { add("DeviceError:" + message); });
}

QString WorkerSignalLog::last_serial() const {
    std::lock_guard<std::mutex> const lock(mutex);
    return connected_serial;
}

DFU::DeviceInfo WorkerSignalLog::last_unit() const {
    std::lock_guard<std::mutex> const lock(mutex);
    return connected_info;
}

// Builds a new QStringList while the lock is held, so the caller's list shares nothing with the
// vector the worker goes on appending to.
QStringList WorkerSignalLog::names() const {
    std::lock_guard<std::mutex> const lock(mutex);
    return QStringList(recorded.begin(), recorded.end());
}

void WorkerSignalLog::add(QString const& name) {
    std::lock_guard<std::mutex> const lock(mutex);
    recorded.push_back(name);
}
