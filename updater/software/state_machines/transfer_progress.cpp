#include "transfer_progress.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace {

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
    if (progress.stage == DFU::Progress::erase)
        return;
    if (progress.percent <= reported)
        return;
    qint64 const now = clock();
    bool const last = progress.percent == 100;
    if (reported >= 0 && !last && now - reported_at < interval_ms)
        return;
    reported = progress.percent;
    reported_at = now;
    report(progress.percent, progress.bytes);
}
