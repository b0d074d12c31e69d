#pragma once

#include "headless_options.h"
#include "unit_record.h"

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
};
} // namespace headless_exit

// Stands in for the user in headless mode: with --install it answers the flow's offer as the
// install button would, once per connection of a unit, so that a failed write or check is
// reported rather than tried again in a loop. It reports each unit's outcome and summary, and
// ends after the first outcome (--once), when no unit comes in time (--wait) or on a signal.
class HeadlessStation : public QObject {
    Q_OBJECT

public:
    HeadlessStation(SM_B* flow, HeadlessOptions options, HeadlessView* view, QObject* parent);

    // SIGINT, SIGTERM or SIGHUP: ends at once, unless a write or read-back runs; then it lets
    // that dfu-util run finish, and a second signal ends at once.
    void end_on_signal();

private:
    enum class Outcome { none, offered, done, failed, refused };

    void unit_judged();
    void offered();
    void install_if_still_offered();
    void finish(Outcome result);
    static QString word_of(Outcome result);
    static int exit_status_of(Outcome result);
    void unit_gone();
    void no_unit_in_time();
    void end_when_transfer_is_over();
    void end_at_once();
    void end(int status);
    void restart_wait();
    int status_on_signal() const;

    SM_B* flow;
    HeadlessOptions const options;
    HeadlessView* view;
    std::optional<UnitRecord> unit; // the unit being served, until it is gone
    Outcome outcome = Outcome::none;
    bool written = false; // a write was started for this connection
    bool ending_after_transfer = false;
    bool ended = false;
    QTimer wait_timer;
    QTimer transfer_watch;
};
