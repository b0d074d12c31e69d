#pragma once

#include "state_machines/sm_a.h"
#include "support/fake_dfu_util.h"
#include "support/worker_signal_log.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

// A flash image of 3000 bytes whose information block (at 428) names the product type and the
// revision, as the device worker tests give it to the stand-in dfu-util.
QByteArray flash_image(uint8_t type, QByteArray const& revision);

// A stand-in dfu-util, the worker's signal log and a worker on them, torn down in reverse order,
// with the desired image (an R7 running B5) in a directory of its own.
struct WorkerRig {
    WorkerRig();

    // The worker, with both intervals set and its signals logged; not started.
    SM_A& make_worker(int interval_ms);

    QTemporaryDir dir;
    QString const desired_bin;
    FakeDfuUtil fake;
    WorkerSignalLog log;
    std::unique_ptr<SM_A> worker;
};
