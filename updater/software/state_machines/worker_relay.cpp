/*
 * Hands each worker signal on as the relay's own signal of the same meaning, through queued
 * connections, so they arrive in the GUI thread in the order they were emitted. For sig_DevConn, a
 * direct connection copies the unit's serial, information and time into a mutex-guarded deque
 * while the worker emits. The queued half then takes one copy from the front, publishes it in
 * serial, device_info and late_ms, and only then emits sig_DevConn.
 */
#include "worker_relay.h"

#include "sm_a.h"

WorkerRelay::WorkerRelay(SM_A* worker, QObject* parent) : QObject(parent) {
    auto const queued = Qt::QueuedConnection;
    connect(worker, &SM_A::sig_NoDevConn, this, &WorkerRelay::sig_NoDevConn, queued);
    connect(worker, &SM_A::sig_readingInfo, this, &WorkerRelay::sig_ReadingUnit, queued);
    // Connected first, so the copy is kept before the queued report is posted.
    connect(
        worker, &SM_A::sig_DevConn, this, [this, worker] { keep_connected_unit(*worker); },
        Qt::DirectConnection);
    // Each queued call takes exactly one copy from the front, so copies and reports pair up in
    // order even when several reports are waiting.
    connect(worker, &SM_A::sig_DevConn, this, &WorkerRelay::hand_on_connected_unit, queued);
    connect(worker, &SM_A::sig_FwUploadedMatches, this, &WorkerRelay::sig_FwUploadedMatches,
            queued);
    connect(worker, &SM_A::sig_FwUploadedDiffers, this, &WorkerRelay::sig_FwUploadedDiffers,
            queued);
    connect(worker, &SM_A::sig_UnitProblem, this, &WorkerRelay::sig_UnitProblem, queued);
    connect(worker, &SM_A::sig_FwDownloadFailed, this, &WorkerRelay::sig_FwDownloadFailed, queued);
    connect(worker, &SM_A::sig_FwDownloaded, this, &WorkerRelay::sig_FwDownloaded, queued);
    connect(worker, &SM_A::sig_FwCheckNotMade, this, &WorkerRelay::sig_FwCheckNotMade, queued);
    connect(worker, &SM_A::sig_Progress, this, &WorkerRelay::sig_Progress, queued);
}

void WorkerRelay::keep_connected_unit(SM_A const& worker) {
    std::lock_guard<std::mutex> const lock(mutex);
    connected_units.push_back(
        {worker.current_serial, worker.device_info, std::chrono::steady_clock::now()});
}

void WorkerRelay::hand_on_connected_unit() {
    {
        std::lock_guard<std::mutex> const lock(mutex);
        // No copy means there is nothing to publish, so no sig_DevConn is emitted either.
        if (connected_units.empty())
            return;
        serial = connected_units.front().serial;
        device_info = connected_units.front().info;
        // The time between the worker's emit and this handling: a copy taken at 1000 ms and handed
        // on at 1350 ms gives late_ms = 350.
        late_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - connected_units.front().reported_at)
                          .count());
        connected_units.pop_front();
    }
    emit sig_DevConn();
}
