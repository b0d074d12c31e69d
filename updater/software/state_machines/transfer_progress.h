#pragma once

#include "dfu/progress_line.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

// Turns dfu-util's bars during one write or read-back into the progress the user is shown: the
// share of the image's bytes transferred, never going back, and at most one report in each
// interval besides the last (100 %). A write's erase bar moves no byte of the image: the bar
// waits at 0 while the unit erases, but the first erase line is reported as 0, so that the
// window's fallback clock stops as soon as dfu-util shows that it reports progress.
class TransferProgress {
public:
    using Report = std::function<void(int percent, qint64 bytes)>;
    using Clock = std::function<qint64()>; // milliseconds, from any start

    TransferProgress(Report report, std::chrono::milliseconds interval, Clock clock = {});

    void take(DFU::Progress const& progress);

private:
    void report_now(int percent, qint64 bytes);

    Report report;
    qint64 interval_ms;
    Clock clock;
    int reported = -1;
    qint64 reported_at = 0;
};
