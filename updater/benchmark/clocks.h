#pragma once

// Clocks and counters that the measurements read: wall time between events of any thread, the
// moment the process was started, CPU time of the process, of one thread and of the reaped
// children, and resident memory.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include <pthread.h>

namespace bench {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

double ms_between(TimePoint from, TimePoint to);

// When the process was started, on the steady clock. From UPDATER_BENCHMARK_LAUNCHED_US (the
// real-time clock in microseconds, set by the launching shell right before the program starts),
// otherwise from the kernel's start time of the process, which has only 10 ms resolution.
struct ProcessStart {
    TimePoint at;
    bool precise = false;
};
ProcessStart process_start();

// CPU time (user and system) in milliseconds.
double process_cpu_ms(); // every thread of this process
double thread_cpu_ms();  // the calling thread
double thread_cpu_ms(pthread_t thread);
double reaped_children_cpu_ms(); // children that have ended and been waited for

// Time that the hypervisor gave this machine's virtual CPUs to others, summed over the CPUs
// (the steal column of /proc/stat), in milliseconds since boot.
double machine_steal_ms();

// From /proc/self/status, in KiB: the resident set now, and its peak so far.
long resident_kib();
long peak_resident_kib();

// One result line: "name value unit".
void report(char const* name, double value, char const* unit);
inline void report(QByteArray const& name, double value, char const* unit) {
    report(name.constData(), value, unit);
}

// Named moments, marked from any thread; the first mark of a name counts.
class Marks {
public:
    void mark(char const* name);
    void mark_at(char const* name, TimePoint at);
    bool has(char const* name) const;
    std::optional<TimePoint> at(char const* name) const;
    // Milliseconds from one mark to another; reported only when both exist.
    void report_span(char const* result, char const* from, char const* to) const;

private:
    mutable std::mutex mutex;
    std::map<QString, TimePoint> moments;
};

} // namespace bench
