/*
 * Overrides notify() so that, between start_timing() and stop_timing(), each outermost event
 * delivered in the application's thread is timed. It records wall time, thread CPU time and page
 * faults as one Delivery, and longest() returns a sorted copy. Events in other threads and nested
 * deliveries go straight through, with depth counting the nesting.
 */
#include "timed_application.h"

#include <QThread>

#include <algorithm>

#include <sys/resource.h>

namespace bench {

namespace {

long thread_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // Minor and major faults are summed into one count for the calling thread.
    return usage.ru_minflt + usage.ru_majflt;
}

} // namespace

TimedApplication::TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TimedApplication::start_timing() {
    // Each timing window starts with an empty list.
    deliveries.clear();
    timing = true;
}

void TimedApplication::stop_timing() {
    timing = false;
}

std::vector<TimedApplication::Delivery> TimedApplication::longest(int count) const {
    std::vector<Delivery> sorted = deliveries;
    std::sort(sorted.begin(), sorted.end(),
              [](Delivery const& a, Delivery const& b) { return a.ms > b.ms; });
    sorted.resize(std::min(sorted.size(), size_t(std::max(0, count))));
    return sorted;
}

bool TimedApplication::notify(QObject* receiver, QEvent* event) {
    // notify runs in whichever thread delivers the event. Only the application's own thread is
    // timed, and depth is changed only there.
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Untimed and nested deliveries still raise depth, so that an event delivered inside a timed
    // one is never timed on its own.
    if (!timing || depth > 0) {
        ++depth;
        bool const handled = QApplication::notify(receiver, event);
        --depth;
        return handled;
    }
    int const type = event->type(); // the event may be gone after delivery
    // The receiver's class name is also copied before delivery, for the same reason.
    QByteArray const name = receiver->metaObject()->className();
    TimePoint const begin = Clock::now();
    double const cpu_begin = thread_cpu_ms();
    long const faults_begin = thread_page_faults();
    ++depth;
    bool const handled = QApplication::notify(receiver, event);
    --depth;
    TimePoint const end = Clock::now();
    deliveries.push_back({end, ms_between(begin, end), thread_cpu_ms() - cpu_begin,
                          thread_page_faults() - faults_begin, type, name});
    return handled;
}

} // namespace bench
