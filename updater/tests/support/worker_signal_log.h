#pragma once

#include "dfu/device_info.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

class SM_A;

// Records the device worker's signals in emission order, in the thread that emits them: "A0" to
// "A7" for the entered signals, the name without "sig_" for the others, and
// "DeviceError:<message>", "UnitProblem:<problem>", "FwDownloadFailed:<exit code>"; and the unit
// that the last sig_DevConn carried. Made before the worker, so that the worker has stopped before
// the log goes.
class WorkerSignalLog {
public:
    void watch(SM_A& worker);

    QStringList names() const;
    int count(QString const& name) const { return names().count(name); }
    // The names in order, joined by commas, for looking for a run of signals.
    QString sequence() const { return names().join(','); }

    // What the last sig_DevConn carried.
    QString last_serial() const;
    DFU::DeviceInfo last_unit() const;

private:
    void add(QString const& name);

    mutable std::mutex mutex; // seen by ThreadSanitizer, unlike Qt 5's
    // Not a QStringList: a copy handed out would share its array with the one the worker
    // appends to.
    std::vector<QString> recorded;
    QString connected_serial;
    DFU::DeviceInfo connected_info;
};
