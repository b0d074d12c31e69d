#pragma once

#include "clocks.h"

#include <QTimer>

#include <vector>

namespace bench {

// Measures how long the GUI thread's event loop goes without serving a timer: a precise timer
// fires every 5 ms, and a gap between two of its timeouts beyond that is a stall of the loop.
// The kernel's scheduler statistics of the thread tell how much of a gap the thread spent
// runnable but waiting for a core, which is the machine's other load, not the program's work.
class StallMeter {
public:
    static constexpr int period_ms = 5;

    struct Gap {
        TimePoint end;
        double ms = 0;          // from one timeout to the next
        double cpu_ms = 0;      // of that, running on a core
        double run_wait_ms = 0; // of that, runnable but waiting for a core
        // The loop's own stall: the gap less the timer period and the wait for a core.
        double stall_ms() const;
    };

    StallMeter();
    ~StallMeter();
    StallMeter(StallMeter const&) = delete;
    StallMeter& operator=(StallMeter const&) = delete;

    void start(); // in the thread to be measured
    void stop();

    // The gaps with the longest wall time, and those with the longest own stall.
    std::vector<Gap> longest_gaps(int count) const;
    std::vector<Gap> longest_stalls(int count) const;
    std::vector<Gap> busiest(int count) const; // most time on a core within one gap
    int gaps_over(double ms) const;
    int stalls_over(double ms) const;
    int ticks() const { return int(gaps.size()); }

private:
    struct Sample {
        TimePoint at;
        double cpu_ms = 0;
        double run_wait_ms = 0;
    };
    Sample sample() const;
    void tick();

    QTimer timer;
    int schedstat = -1; // the measured thread's /proc schedstat, kept open
    Sample last;
    std::vector<Gap> gaps;
};

} // namespace bench
