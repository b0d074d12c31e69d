/*
 * Keeps the percent a transfer bar shows. report() raises the highest report seen and notes the
 * first report above zero with its time. at() moves on from the latest report at the average rate
 * since that first one. Both only ever raise shown.
 */
#include "progress_estimate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double below_the_end = 99.0;

} // namespace

void ProgressEstimate::report(int percent, qint64 now_ms) {
    reported = std::max(reported, double(percent));
    reported_ms = now_ms;
    if (first < 0 && percent > 0) {
        first = percent;
        first_ms = now_ms;
    }
    shown = std::max(shown, reported);
}

double ProgressEstimate::at(qint64 now_ms) {
    if (reported < 0 || reported >= 100.0 || first < 0 || reported_ms <= first_ms)
        return shown;
    double const per_ms = (reported - first) / double(reported_ms - first_ms);
    // Example: a first report of 4 at 0 ms and 9 at 1000 ms give 0.005 per ms and a bound of 12;
    // at 1400 ms moved is 11, so 11 is shown.
    double const next_step = (std::floor(reported / report_step) + 1.0) * report_step;
    double const bound = std::min(next_step, below_the_end);
    double const moved = reported + per_ms * double(now_ms - reported_ms);
    shown = std::max(shown, std::min(moved, bound));
    return shown;
}
