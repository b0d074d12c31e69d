/*
 * Samples the thread that calls start() every 5 ms from a precise QTimer. Each timeout records the
 * wall time, CPU time and run-queue wait since the previous sample; the CPU and wait figures are
 * read from /proc/thread-self/schedstat. start() clears the gaps of any earlier run. The query
 * methods sort or count copies of the gaps, keyed on wall time, own stall or CPU time.
 */
#include "stall_meter.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

template <typename Key>
std::vector<StallMeter::Gap> top(std::vector<StallMeter::Gap> gaps, int count, Key key) {
    std::sort(gaps.begin(), gaps.end(), [&key](StallMeter::Gap const& a, StallMeter::Gap const& b) {
        return key(a) > key(b);
    });
    gaps.resize(std::min(gaps.size(), size_t(std::max(0, count))));
    return gaps;
}

} // namespace

double StallMeter::Gap::stall_ms() const {
    // Example: a 12 ms gap with 4 ms spent waiting for a core leaves 12 - 5 - 4 = 3 ms of stall. A
    // result below zero becomes 0.
    return std::max(0.0, ms - period_ms - run_wait_ms);
}

StallMeter::StallMeter() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(period_ms);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
}

StallMeter::~StallMeter() {
    if (schedstat >= 0)
        close(schedstat);
}

void StallMeter::start() {
    // The file is opened once and reused on later starts. It stays bound to the thread that opened
    // it, which is why start() must run in the measured thread.
    if (schedstat < 0)
        schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    gaps.clear();
    // The first gap is measured from here, not from the end of an earlier run.
    last = sample();
    timer.start();
}

void StallMeter::stop() {
    timer.stop();
}

// schedstat holds nanoseconds on a core, nanoseconds runnable but waiting, and time slices.
StallMeter::Sample StallMeter::sample() const {
    Sample now;
    now.at = Clock::now();
    char text[128] = {};
    // Without the file or a readable line, only the time is filled in, and the CPU and wait
    // figures stay 0.
    if (schedstat < 0 || pread(schedstat, text, sizeof text - 1, 0) <= 0)
        return now;
    unsigned long long cpu_ns = 0;
    unsigned long long wait_ns = 0;
    // Only the first two fields are used; nanoseconds divided by 1e6 give milliseconds.
    if (std::sscanf(text, "%llu %llu", &cpu_ns, &wait_ns) == 2) {
        now.cpu_ms = double(cpu_ns) / 1e6;
        now.run_wait_ms = double(wait_ns) / 1e6;
    }
    return now;
}

void StallMeter::tick() {
    Sample const now = sample();
    // Each timeout closes one gap against the previous sample and then becomes the start of the
    // next.
    gaps.push_back({now.at, ms_between(last.at, now.at), now.cpu_ms - last.cpu_ms,
                    now.run_wait_ms - last.run_wait_ms});
    last = now;
}

std::vector<StallMeter::Gap> StallMeter::longest_gaps(int count) const {
    return top(gaps, count, [](Gap const& gap) { return gap.ms; });
}

std::vector<StallMeter::Gap> StallMeter::longest_stalls(int count) const {
    return top(gaps, count, [](Gap const& gap) { return gap.stall_ms(); });
}

std::vector<StallMeter::Gap> StallMeter::busiest(int count) const {
    return top(gaps, count, [](Gap const& gap) { return gap.cpu_ms; });
}

int StallMeter::gaps_over(double ms) const {
    return int(
        std::count_if(gaps.begin(), gaps.end(), [ms](Gap const& gap) { return gap.ms > ms; }));
}

int StallMeter::stalls_over(double ms) const {
    return int(std::count_if(gaps.begin(), gaps.end(),
                             [ms](Gap const& gap) { return gap.stall_ms() > ms; }));
}

} // namespace bench
