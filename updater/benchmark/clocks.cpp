/*
 * Turns Linux clocks and /proc files into milliseconds or KiB for the measurements, and prints
 * each result as a line that is flushed at once. process_start places the process's launch on the
 * steady clock in three steps: it measures how long ago the launch happened on another clock (real
 * time from the environment, or boot time from /proc/self/stat), then takes the steady clock's
 * now, then subtracts the first from the second. Marks keeps named steady-clock moments in a map
 * behind a mutex, so any thread may mark or read them.
 */
#include "clocks.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace bench {

namespace {

// Whole seconds plus the fraction; for example tv_sec 2 and tv_nsec 500000 give 2000.5 ms.
double ms_of(timespec const& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms_of(timeval const& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

double clock_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return ms_of(now);
}

// A moment that lay ms milliseconds before now on the steady clock. The fractional duration is
// truncated to the clock's tick by duration_cast; for example 12.5 gives a time point 12.5 ms in
// the past.
TimePoint steady_minus_ms(double ms) {
    auto const back = std::chrono::duration<double, std::milli>(ms);
    return Clock::now() - std::chrono::duration_cast<Clock::duration>(back);
}

// ok is false when the variable is unset or not a number, and process_start then falls back to the
// kernel's start time. Microseconds are divided by 1e3 to give milliseconds.
std::optional<double> launched_real_time_ms() {
    QByteArray const launched = qgetenv("UPDATER_BENCHMARK_LAUNCHED_US");
    bool ok = false;
    double const us = launched.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return us / 1e3;
}

// Field 22 of /proc/self/stat: clock ticks from boot to the start of the process. The command
// name (field 2) may hold spaces, so counting starts after its closing parenthesis.
std::optional<double> kernel_start_ms_since_boot() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray const line = stat.readAll();
    // Splitting starts after ") ", so index 0 holds field 3, the process state. Field 22 therefore
    // sits at index 22 - 3 = 19.
    QList<QByteArray> const fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    int const starttime_index = 22 - 3;
    if (fields.size() <= starttime_index)
        return std::nullopt;
    // Clock ticks are converted to milliseconds; for example 12345 ticks at 100 ticks per second
    // give 123450 ms since boot.
    return fields[starttime_index].toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// Returns -1 when the file cannot be opened or the field is absent. A line such as "VmRSS:
// 12345 kB" gives 12345: the text after the prefix is trimmed and cut at its first space.
long status_kib(char const* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    QByteArray const prefix = QByteArray(field) + ':';
    for (QByteArray const& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLong();
    return -1;
}

} // namespace

double ms_between(TimePoint from, TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

ProcessStart process_start() {
    if (auto const launched = launched_real_time_ms())
        return {steady_minus_ms(clock_ms(CLOCK_REALTIME) - *launched), true};
    if (auto const started = kernel_start_ms_since_boot())
        return {steady_minus_ms(clock_ms(CLOCK_BOOTTIME) - *started), false};
    // With neither source available the start becomes this call, so spans measured from launch
    // start here.
    return {Clock::now(), false};
}

double process_cpu_ms() {
    return clock_ms(CLOCK_PROCESS_CPUTIME_ID);
}

double thread_cpu_ms() {
    return clock_ms(CLOCK_THREAD_CPUTIME_ID);
}

double thread_cpu_ms(pthread_t thread) {
    clockid_t clock{};
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return -1;
    return clock_ms(clock);
}

// Counts only children that have ended and been waited for; a child still running adds nothing
// yet.
double reaped_children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
}

// The first line of /proc/stat sums all CPUs. simplified() collapses the run of spaces after
// "cpu", so the steal column lands at index 8. Returns 0 when the file or the column is missing.
double machine_steal_ms() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> const fields = stat.readLine().simplified().split(' ');
    int const steal_index = 8; // "cpu" user nice system idle iowait irq softirq steal
    if (fields.size() <= steal_index)
        return 0;
    return fields[steal_index].toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK));
}

long resident_kib() {
    return status_kib("VmRSS");
}

long peak_resident_kib() {
    return status_kib("VmHWM");
}

// Flushed so each line reaches the reading script at once instead of sitting in a buffer.
void report(char const* name, double value, char const* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

void Marks::mark(char const* name) {
    mark_at(name, Clock::now());
}

// emplace leaves an existing entry untouched, so the first mark of a name stays and later marks of
// it from any thread are dropped.
void Marks::mark_at(char const* name, TimePoint at) {
    std::lock_guard<std::mutex> const lock(mutex);
    moments.emplace(QString::fromLatin1(name), at);
}

bool Marks::has(char const* name) const {
    return at(name).has_value();
}

std::optional<TimePoint> Marks::at(char const* name) const {
    std::lock_guard<std::mutex> const lock(mutex);
    auto const found = moments.find(QString::fromLatin1(name));
    if (found == moments.end())
        return std::nullopt;
    return found->second;
}

// Prints nothing when either mark is missing, so a phase the flow skipped leaves no line rather
// than a wrong number.
void Marks::report_span(char const* result, char const* from, char const* to) const {
    auto const start = at(from);
    auto const end = at(to);
    if (start && end)
        report(result, ms_between(*start, *end), "ms");
}

} // namespace bench
