#pragma once

#include "dfu/device_info.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>

class SM_A;

// The worker's reports, handed on in the GUI thread. A state machine listens to a transition's
// signal only while the transition's source state is active, so a signal that another thread
// emits before the GUI thread has entered that state would be lost. The relay listens for as long
// as it lives and takes the worker's signals by queued connection: the flow gets every report, in
// emission order, and each is handled by the state the flow is in when it arrives.
//
// With each sig_DevConn the relay copies the unit's serial number and information in the worker
// thread, while the worker emits it, and hands the copy on with that very report, however many
// reports the worker has made since.
class WorkerRelay : public QObject {
    Q_OBJECT

public:
    explicit WorkerRelay(SM_A* worker, QObject* parent = nullptr);

    // The unit of the sig_DevConn being handed on; GUI thread only.
    QString serial;
    DFU::DeviceInfo device_info;
    int late_ms = 0; // how long the report waited for the GUI thread

signals:
    void sig_NoDevConn();
    void sig_ReadingUnit(); // a unit was found: the worker reads it to judge it
    void sig_DevConn();
    void sig_FwUploadedMatches();
    void sig_FwUploadedDiffers();
    void sig_UnitProblem(int problem);
    void sig_FwDownloadFailed(int exit_code);
    void sig_FwDownloaded();
    void sig_FwCheckNotMade(QString cause);
    void sig_Progress(int transfer, int percent, qint64 bytes, qint64 total);

private:
    struct Unit {
        QString serial;
        DFU::DeviceInfo info;
        std::chrono::steady_clock::time_point reported_at;
    };

    void keep_connected_unit(SM_A const& worker); // worker thread
    void hand_on_connected_unit();                // GUI thread

    std::mutex mutex;
    std::deque<Unit> connected_units; // guarded by mutex: copied, not yet handed on
};
