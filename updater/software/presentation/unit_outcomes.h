#pragma once

#include "outcome.h"
#include "visit_clock.h"

#include <QObject>

#include <optional>

class SM_B;

namespace Presentation {

// What happened to each unit the flow judged: judged, offered, written, checked, and how its
// visit ended, with the reason. A unit's visit lasts from its first judgement until it is gone
// after its outcome: a written unit restarts and comes back to be judged within the same visit.
// Whoever answers the offers (the user at a station) settles what the flow alone cannot: an
// offer not taken, a written unit that never came back, a stop.
class UnitOutcomes : public QObject {
    Q_OBJECT

public:
    UnitOutcomes(SM_B* flow, QObject* parent);

    bool has_unit() const { return unit.has_value(); }
    std::optional<Result> result() const { return settled; } // of the unit being served
    bool offer_open() const { return offer_waiting; }
    // A write was asked for, or a check runs, and the unit has no outcome yet.
    bool upgrade_under_way() const;

    void decline_offer(); // offered, or after a differing check: failed
    void give_up_on_written_unit();
    void stopped_during_transfer();
    void cut_short(); // a stop before the outcome of an upgrade or check under way
    // Nothing usable came in time: no-unit, or unusable with the last problem's reason.
    Result report_wait_limit();

signals:
    void outcome(Presentation::Outcome const& outcome);
    void unit_judged();
    // The flow offers the unit an upgrade, after a differing check or not; it waits for an
    // answer.
    void offer_waiting_for_answer(bool after_check);
    void written_unit_away(); // it restarts after the write and should come back
    void unit_left();         // gone after its outcome

private:
    void judged();
    void gone();
    void offered();
    void check_failed();
    void problem_reported(int reported);
    void write_asked_for();
    void settle(Result result, QString const& reason);
    void forget_unit();
    bool write_failed_in_this_visit() const;
    QString write_failure_reason(QString const& otherwise) const;

    SM_B* flow;
    std::optional<UnitRecord> unit;
    std::optional<Result> settled;
    bool written = false;          // a write was asked for in this visit
    bool write_started = false;    // and the worker began it
    bool read_after_write = false; // and the unit was judged again after it
    bool checking = false;
    bool offer_waiting = false;
    bool offer_after_check = false;
    int problem = 0; // why an attached unit cannot be used (an SM_A::Problem)
    VisitClock clock;
};

} // namespace Presentation
