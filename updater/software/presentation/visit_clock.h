#pragma once

#include "unit_record.h"

#include <QElapsedTimer>

// The moments of one unit's visit on one clock, from which its VisitSeconds are told. The visit
// is counted from the moment the worker began to read the unit, when that was seen.
class VisitClock {
public:
    void reading_started(); // a unit was found; it becomes the visit's start if one begins
    void begin();           // the unit is judged: its visit begins, unless it has begun
    void write_started();
    void write_ended();
    void check_started();
    // The parts so far, at the outcome.
    VisitSeconds seconds() const;
    void end();

private:
    QElapsedTimer reading;
    QElapsedTimer visit;
    qint64 judged = -1; // milliseconds since the visit's start; -1: not yet
    qint64 write_from = -1;
    qint64 write_to = -1;
    qint64 check_from = -1;
};
