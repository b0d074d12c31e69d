/*
 * Keeps one unit's visit as millisecond offsets on a single timer and turns them into seconds per
 * part. A timer armed by reading_started becomes the visit's start in begin; the write and check
 * marks are taken only after begin, and end resets every mark for the next unit.
 */
#include "visit_clock.h"

namespace {

double seconds_of(qint64 ms) {
    return ms < 0 ? 0.0 : double(ms) / 1000.0;
}

} // namespace

void VisitClock::reading_started() {
    if (!visit.isValid())
        reading.start();
}

void VisitClock::begin() {
    if (visit.isValid())
        return;
    // Adopting the reading timer counts the time spent reading the unit into judge and total.
    visit = reading.isValid() ? reading : QElapsedTimer();
    if (!visit.isValid())
        visit.start();
    reading.invalidate();
    judged = visit.elapsed();
}

void VisitClock::write_started() {
    if (visit.isValid())
        write_from = visit.elapsed();
}

void VisitClock::write_ended() {
    if (visit.isValid() && write_from >= 0)
        write_to = visit.elapsed();
}

void VisitClock::check_started() {
    if (visit.isValid())
        check_from = visit.elapsed();
}

// A part that has begun but not ended runs until the outcome.
VisitSeconds VisitClock::seconds() const {
    if (!visit.isValid())
        return {};
    qint64 const now = visit.elapsed();
    VisitSeconds told;
    told.judge = seconds_of(judged);
    if (write_from >= 0)
        told.write = seconds_of((write_to >= 0 ? write_to : now) - write_from);
    if (write_to >= 0)
        told.restart = seconds_of((check_from > write_to ? check_from : now) - write_to);
    if (check_from >= 0 && check_from >= write_to)
        told.check = seconds_of(now - check_from);
    told.total = seconds_of(now);
    return told;
}

void VisitClock::end() {
    *this = VisitClock();
}
