/*
 * Turns a stream of dfu-util progress lines into calls to the report callback. Only the first
 * erase line gets through, reported as 0. A percent no higher than the last one reported is
 * dropped. Reports that come sooner than the interval are held back, except for 100.
 */
#include "transfer_progress.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace {

// The default clock when none is given. The timer is shared, so every copy of the lambda counts
// from the same start.
TransferProgress::Clock steady_clock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

TransferProgress::TransferProgress(Report report, std::chrono::milliseconds interval, Clock clock)
    : report(std::move(report)), interval_ms(interval.count()),
      clock(clock ? std::move(clock) : steady_clock()) {}

void TransferProgress::take(DFU::Progress const& progress) {
    if (progress.stage == DFU::Progress::erase) {
        if (reported < 0)
            report_now(0, 0);
        return;
    }
    if (progress.percent <= reported)
        return;
    qint64 const now = clock();
    bool const last = progress.percent == 100;
    // With a 200 ms interval: 10 % is reported at 1000 ms, so 12 % at 1100 ms is dropped, but 100
    // % at 1100 ms still goes out. The first report of all (reported -1) is never held back.
    if (reported >= 0 && !last && now - reported_at < interval_ms)
        return;
    report_now(progress.percent, progress.bytes);
}

void TransferProgress::report_now(int percent, qint64 bytes) {
    reported = percent;
    reported_at = clock();
    report(percent, bytes);
}
