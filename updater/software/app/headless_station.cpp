#include "headless_station.h"

#include "headless_view.h"
#include "process_objects.h"
#include "report_line.h"
#include "settings/settings.h"
#include "settings/status_texts.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "worker_stop.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>

namespace {

constexpr int transfer_watch_ms = 50;

} // namespace

HeadlessStation::HeadlessStation(SM_B* flow, HeadlessOptions options, HeadlessView* view,
                                 QObject* parent)
    : QObject(parent), flow(flow), options(options), view(view) {
    connect(flow, &SM_B::sig_DeviceConnected, this, &HeadlessStation::unit_judged);
    connect(flow->B1, &QState::entered, this, &HeadlessStation::unit_gone);
    connect(flow->B2, &QState::entered, this, &HeadlessStation::offered);
    connect(flow->B7, &QState::entered, this, &HeadlessStation::offered);
    connect(flow->B6, &QState::entered, this, [this] { finish(Outcome::done); });
    connect(flow->B8, &QState::entered, this, [this] { finish(Outcome::refused); });
    connect(flow->B9, &QState::entered, this, [this] { finish(Outcome::refused); });
    wait_timer.setSingleShot(true);
    connect(&wait_timer, &QTimer::timeout, this, &HeadlessStation::no_unit_in_time);
    connect(&transfer_watch, &QTimer::timeout, this, &HeadlessStation::end_when_transfer_is_over);
    restart_wait();
}

void HeadlessStation::unit_judged() {
    wait_timer.stop();
    // Another unit before the last one's outcome: the last one was not verified.
    if (unit && unit->serial != flow->device_serial) {
        finish(Outcome::failed);
        unit.reset();
        outcome = Outcome::none;
        written = false;
    }
    if (!unit) {
        unit = UnitRecord{flow->device_serial, flow->device_info.OTP_info.product_name(),
                          flow->device_info.FW_revision, QString(), QElapsedTimer()};
        unit->clock.start();
    }
}

// B2 and B7. After this connection's write, an offer means that the write or the check failed.
void HeadlessStation::offered() {
    if (outcome != Outcome::none)
        return;
    if (written)
        finish(Outcome::failed);
    else if (!options.install)
        finish(Outcome::offered);
    else // as a click would, after the flow has finished entering the state
        QMetaObject::invokeMethod(this, &HeadlessStation::install_if_still_offered,
                                  Qt::QueuedConnection);
}

void HeadlessStation::install_if_still_offered() {
    bool const still_offered = flow->B2->active() || flow->B7->active();
    if (ended || ending_after_transfer || written || !still_offered)
        return;
    written = true;
    qInfo() << "Headless: installing";
    flow->do_download();
}

void HeadlessStation::finish(Outcome result) {
    if (outcome != Outcome::none || !unit)
        return;
    outcome = result;
    if (result != Outcome::offered)
        print_report_line(QStringLiteral("result: ") + word_of(result));
    unit->revision_after = flow->device_info.FW_revision;
    print_report_line(unit->summary_line(word_of(result)));
    if (options.once)
        end(exit_status_of(result));
}

QString HeadlessStation::word_of(Outcome result) {
    switch (result) {
    case Outcome::offered:
        return QStringLiteral("offered");
    case Outcome::done:
        return QStringLiteral("done");
    case Outcome::refused:
        return QStringLiteral("refused");
    case Outcome::failed:
    case Outcome::none:
        break;
    }
    return QStringLiteral("failed");
}

int HeadlessStation::exit_status_of(Outcome result) {
    switch (result) {
    case Outcome::offered:
        return headless_exit::would_upgrade;
    case Outcome::done:
        return headless_exit::verified;
    case Outcome::refused:
        return headless_exit::refused;
    case Outcome::failed:
    case Outcome::none:
        break;
    }
    return headless_exit::failed;
}

// B1. A unit that was written to comes back to be judged: it restarts after the write, or is
// read afresh after a failed one; the connection goes on until its outcome.
void HeadlessStation::unit_gone() {
    if (!unit || (written && outcome == Outcome::none))
        return;
    finish(Outcome::failed); // gone before its outcome: not verified
    unit.reset();
    outcome = Outcome::none;
    written = false;
    restart_wait();
}

void HeadlessStation::no_unit_in_time() {
    if (unit || ended)
        return;
    print_report_line(QStringLiteral("result: no-unit"));
    end(headless_exit::no_unit);
}

void HeadlessStation::end_on_signal() {
    if (ending_after_transfer) {
        end_at_once();
        return;
    }
    if (!sm_A->is_transferring()) {
        end(status_on_signal());
        return;
    }
    ending_after_transfer = true;
    sm_A->do_stop(); // no further dfu-util run after this one
    print_error_line(QStringLiteral("Ending once the running write or read-back has finished; "
                                    "a second signal ends at once."));
    transfer_watch.start(transfer_watch_ms);
}

void HeadlessStation::end_when_transfer_is_over() {
    if (!sm_A->is_transferring())
        end(status_on_signal());
}

void HeadlessStation::end_at_once() {
    transfer_watch.stop();
    if (stop_worker_at_once()) {
        print_error_line(QStringLiteral("Ended during a write or read-back: the unit keeps a "
                                        "partial image; it stays in DFU mode and can be written "
                                        "again."));
        view->show_status(Settings::StatusTexts(settings.gui).stopped_during_transfer());
        view->show_phase(QString());
    }
    end(headless_exit::failed);
}

void HeadlessStation::end(int status) {
    if (ended)
        return;
    ended = true;
    wait_timer.stop();
    transfer_watch.stop();
    QCoreApplication::exit(status);
}

void HeadlessStation::restart_wait() {
    if (options.wait_seconds >= 0)
        wait_timer.start(std::min(options.wait_seconds, INT_MAX / 1000) * 1000);
}

// Cut short: an upgrade under way has no outcome.
int HeadlessStation::status_on_signal() const {
    bool const upgrade_under_way = unit && outcome == Outcome::none && written;
    return upgrade_under_way ? headless_exit::failed : headless_exit::verified;
}
