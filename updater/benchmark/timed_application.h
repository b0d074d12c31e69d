#pragma once

#include "clocks.h"

#include <QApplication>
#include <QByteArray>

#include <vector>

namespace bench {

// The application object with a stopwatch around every event that the GUI thread's loop
// delivers (outermost deliveries only: an event handled inside another is part of it). It shows
// which event kept the loop from the next one, and for how long, on the wall clock and on a core.
class TimedApplication : public QApplication {
public:
    struct Delivery {
        TimePoint end;
        double ms = 0;        // wall time of the delivery
        double cpu_ms = 0;    // time the GUI thread spent on a core during it
        long page_faults = 0; // minor and major, of the GUI thread during it
        int type = 0;         // QEvent::Type
        QByteArray receiver;
    };

    TimedApplication(int& argc, char** argv);

    void start_timing();
    void stop_timing();
    std::vector<Delivery> longest(int count) const;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool timing = false;
    int depth = 0; // of deliveries in the GUI thread
    std::vector<Delivery> deliveries;
};

} // namespace bench
