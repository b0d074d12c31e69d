#pragma once

#include "headless_options.h"
#include "unit_record.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

class HeadlessView;
class SM_B;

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
// install button would, once per connection of a unit, so that a failed write or check is
// reported rather than tried again in a loop. It reports each unit's outcome with its reason and
// summary, and ends after the first outcome (--once), when no usable unit comes in time (--wait)
// or on a signal.
class HeadlessStation : public QObject {
    Q_OBJECT

public:
    HeadlessStation(SM_B* flow, HeadlessOptions options, HeadlessView* view, QObject* parent);

    // SIGINT, SIGTERM or SIGHUP: ends at once, unless a write or read-back runs; then it lets
    // that dfu-util run finish. The same signal again within a second is the same request (a
    // terminal or `timeout` signals the program and then its group); a later one ends at once.
    void end_on_signal(int number);

private:
    enum class Outcome { none, offered, done, failed, refused, unusable };

    void unit_judged();
    void offered();
    void check_failed();
    void install_if_still_offered();
    void finish(Outcome result, QString const& reason);
    static QString word_of(Outcome result);
    static int exit_status_of(Outcome result);
    QString write_failure_reason(QString const& otherwise) const;
    void unit_gone();
    void written_unit_not_back();
    void unit_problem(int problem);
    void no_unit_in_time();
    void end_when_worker_has_stopped();
    void end_at_once();
    void end(int status);
    void restart_wait();
    bool upgrade_under_way() const;
    QString reason_for_cut() const;
    int status_on_signal();

    SM_B* flow;
    HeadlessOptions const options;
    HeadlessView* view;
    std::optional<UnitRecord> unit; // the unit being served, until it is gone
    Outcome outcome = Outcome::none;
    bool written = false;       // a write was asked for in this connection
    bool write_started = false; // and the worker began it
    int problem = 0;            // why an attached unit cannot be used (an SM_A::Problem)
    bool ending_after_transfer = false;
    bool ended = false;
    QElapsedTimer first_signal;
    int first_signal_number = 0;
    QTimer wait_timer;
    QTimer come_back_timer; // a written unit restarts and must come back
};
