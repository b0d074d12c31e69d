#pragma once

#include "own_group_process.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace DFU {

// The bound a run is held to: its whole time, or the time it may go without printing anything.
struct RunBound {
    std::chrono::milliseconds limit;
    bool counts_silence = false;
};

struct WatchedRun {
    enum Ending { by_itself, timed_out, aborted };
    Ending ending = by_itself;
    QByteArray output; // both streams, read as they came
    QByteArray errors;
};

// Called with each piece of standard output as it is read, in the thread that watches the run.
using OutputSink = std::function<void(QByteArray const&)>;

// Waits for a started process to end. Past its bound, or once an abort is requested, it ends the
// process's group (see OwnGroupProcess::end_group) and returns.
WatchedRun watch_run(OwnGroupProcess& process, RunBound bound, std::chrono::milliseconds grace,
                     OutputSink const& on_output = {});

} // namespace DFU
