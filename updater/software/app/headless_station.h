#pragma once

#include "headless_options.h"
#include "presentation/outcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class SM_A;
class SM_B;
namespace headless_view {
class Report;
}
namespace Presentation {
class Presenter;
class UnitOutcomes;
} // namespace Presentation

// Exit statuses of headless mode.
namespace headless_exit {
enum Status : int {
    verified = 0,
    failed = 1,
    refused = 2,
    no_unit = 3,
    startup_failed = 4,
    would_upgrade = 5,
    unusable = 6,
};
} // namespace headless_exit

// Stands in for the user in headless mode: with --install it answers the flow's offer as the
// install button would, once per visit of a unit, so that a failed write or check is reported
// rather than tried again in a loop. It reports each outcome the presenter tells, and ends after
// the first one (--once), when no usable unit comes in time (--wait) or on a signal.
class HeadlessStation : public QObject {
    Q_OBJECT

public:
    // report: where the outcomes are told; by default the only unit's report.
    HeadlessStation(SM_B* flow, SM_A* worker, Presentation::Presenter* presenter,
                    HeadlessOptions options, QObject* parent,
                    headless_view::Report* report = nullptr);

    // One of several stations (one per unit): it ends without ending the program, and tells
    // no "no unit" of its own.
    void serve_one_of_several();
    bool has_ended() const { return ended; }
    int status() const { return ended_status; }

    // SIGINT, SIGTERM or SIGHUP: ends at once, unless a write or read-back runs; then it lets
    // that dfu-util run finish. The same signal again within a second is the same request (a
    // terminal or `timeout` signals the program and then its group); a later one ends at once.
    void end_on_signal(int number);
    // Nobody reads the report any more (its pipe or terminal closed): the running write or
    // read-back is let finish and its outcome recorded, as on a first signal; a signal after it
    // is a second request.
    void end_when_audience_gone();
    // What a signal does to one of several stations, whose program aborts the running commands
    // itself: true when a write or read-back runs and is let finish, false when it has ended.
    bool stop_after_transfer(bool abort_command = false);
    // A write or read-back under way was cut off: the unit keeps a partial image.
    void stop_at_once();

signals:
    void ended_with(int status);

private:
    void report(Presentation::Outcome const& outcome);
    void answer_offer(bool after_check);
    void install_if_still_offered();
    static int exit_status_of(Presentation::Result result);
    void wait_for_written_unit();
    void no_unit_in_time();
    void end_when_worker_has_stopped();
    void end_at_once();
    void end(int status);
    void restart_wait();
    int status_on_signal();

    SM_B* flow;
    SM_A* worker;
    Presentation::Presenter* presenter;
    Presentation::UnitOutcomes* outcomes;
    HeadlessOptions const options;
    headless_view::Report* report_view;
    bool one_of_several = false;
    bool ending_after_transfer = false;
    bool ended = false;
    int ended_status = 0;
    QElapsedTimer first_signal;
    int first_signal_number = 0;
    QTimer wait_timer;
    QTimer come_back_timer; // a written unit restarts and must come back
};
