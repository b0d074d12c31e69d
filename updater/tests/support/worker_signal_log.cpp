#include "worker_signal_log.h"

#include "state_machines/sm_a.h"

#include <utility>

void WorkerSignalLog::watch(SM_A& worker) {
    using Signal = void (SM_A::*)();
    std::pair<Signal, char const*> const signals_[] = {
        {&SM_A::sig_NoDevConn, "NoDevConn"},
        {&SM_A::sig_DevConn, "DevConn"},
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
    for (auto const& [signal, name] : signals_)
        QObject::connect(&worker, signal, [this, name = QString(name)] { add(name); });
    QObject::connect(&worker, &SM_A::sig_DeviceError,
                     [this](QString message) { add("DeviceError:" + message); });
}

QStringList WorkerSignalLog::names() const {
    QMutexLocker const lock(&mutex);
    return recorded;
}

void WorkerSignalLog::add(QString const& name) {
    QMutexLocker const lock(&mutex);
    recorded << name;
}
