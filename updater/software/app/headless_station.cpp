#include "headless_station.h"

#include "dfu/abort_request.h"
#include "headless_view.h"
#include "presentation/presenter.h"
#include "report_line.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>

using Presentation::Result;

namespace {

// `timeout` signals the program and then its process group; a terminal's Ctrl-C reaches the
// whole group: one request can arrive twice.
constexpr int same_request_ms = 1000;
constexpr int come_back_default_s = 60;

int ms_of(int seconds) {
    return std::min(seconds, INT_MAX / 1000) * 1000;
}

} // namespace

HeadlessStation::HeadlessStation(SM_B* flow, SM_A* worker, Presentation::Presenter* presenter,
                                 HeadlessOptions options, QObject* parent,
                                 headless_view::Report* report)
    : QObject(parent), flow(flow), worker(worker), presenter(presenter),
      outcomes(presenter->outcomes()), options(options),
      report_view(report ? report : &headless_view::single()) {
    connect(outcomes, &Presentation::UnitOutcomes::outcome, this, &HeadlessStation::report);
    connect(outcomes, &Presentation::UnitOutcomes::offer_waiting_for_answer, this,
            &HeadlessStation::answer_offer);
    connect(outcomes, &Presentation::UnitOutcomes::unit_judged, this, [this] {
        wait_timer.stop();
        come_back_timer.stop();
    });
    connect(outcomes, &Presentation::UnitOutcomes::written_unit_away, this,
            &HeadlessStation::wait_for_written_unit);
    connect(outcomes, &Presentation::UnitOutcomes::unit_left, this, &HeadlessStation::restart_wait);
    wait_timer.setSingleShot(true);
    connect(&wait_timer, &QTimer::timeout, this, &HeadlessStation::no_unit_in_time);
    come_back_timer.setSingleShot(true);
    connect(&come_back_timer, &QTimer::timeout, outcomes,
            &Presentation::UnitOutcomes::give_up_on_written_unit);
    restart_wait();
}

void HeadlessStation::report(Presentation::Outcome const& outcome) {
    if (ended)
        return;
    if (outcome.unit)
        come_back_timer.stop();
    report_view->show(outcome);
    if (options.once)
        end(exit_status_of(outcome.result));
}

// A unit written in this visit is not offered again: the outcomes settle that. Without
// --install an offer stands unanswered; a differing check is written, as the window offers,
// only while the station goes on.
void HeadlessStation::answer_offer(bool after_check) {
    bool const take = options.install && !(after_check && ending_after_transfer);
    if (!take) {
        outcomes->decline_offer();
        return;
    }
    // As a click would, after the flow has finished entering the state.
    QMetaObject::invokeMethod(this, &HeadlessStation::install_if_still_offered,
                              Qt::QueuedConnection);
}

void HeadlessStation::install_if_still_offered() {
    if (ended || ending_after_transfer || !outcomes->offer_open())
        return;
    qInfo() << "Headless: installing";
    flow->do_download();
}

int HeadlessStation::exit_status_of(Result result) {
    switch (result) {
    case Result::offered:
        return headless_exit::would_upgrade;
    case Result::done:
        return headless_exit::verified;
    case Result::refused:
        return headless_exit::refused;
    case Result::unusable:
        return headless_exit::unusable;
    case Result::no_unit:
        return headless_exit::no_unit;
    case Result::failed:
        break;
    }
    return headless_exit::failed;
}

// It restarts after the write, or is read afresh after a failed one; the visit goes on until
// its outcome, or until it has not come back in time.
void HeadlessStation::wait_for_written_unit() {
    if (!come_back_timer.isActive())
        come_back_timer.start(
            ms_of(options.wait_seconds >= 0 ? options.wait_seconds : come_back_default_s));
}

void HeadlessStation::no_unit_in_time() {
    if (outcomes->has_unit() || ended)
        return;
    end(exit_status_of(outcomes->report_wait_limit()));
}

void HeadlessStation::end_on_signal(int number) {
    bool const repeated = first_signal.isValid() && first_signal.elapsed() < same_request_ms &&
                          number == first_signal_number;
    if (repeated) {
        qInfo() << "Headless: signal" << number << "again within a second: the same request";
        return;
    }
    bool const earlier_signal = first_signal.isValid();
    first_signal.start();
    first_signal_number = number;
    if (ending_after_transfer && earlier_signal) {
        end_at_once();
        return;
    }
    if (ending_after_transfer) // the report's reader had gone: already ending so
        return;
    if (stop_after_transfer(true))
        print_error_line(QStringLiteral("Ending once the running write or read-back has "
                                        "finished; a second signal ends at once."));
}

void HeadlessStation::end_when_audience_gone() {
    if (ended || ending_after_transfer)
        return;
    qInfo() << "Headless: nobody reads the report any more; ending once the running write or "
               "read-back has finished";
    stop_after_transfer(true);
}

bool HeadlessStation::stop_after_transfer(bool abort_command) {
    if (ended)
        return false;
    if (!worker->request_stop()) {
        if (abort_command)
            DFU::abort_running_commands(); // a listing or a read, never a write
        end(status_on_signal());
        return false;
    }
    ending_after_transfer = true;
    presenter->show_finishing_transfer(Settings::StatusTexts::StopAdvice::by_signal);
    // Queued after every report the worker made, so the flow has taken them all by then.
    connect(worker, &QThread::finished, this, &HeadlessStation::end_when_worker_has_stopped);
    if (worker->isFinished())
        end_when_worker_has_stopped();
    return true;
}

void HeadlessStation::end_when_worker_has_stopped() {
    std::optional<Result> const result = outcomes->result();
    end(result ? exit_status_of(*result) : status_on_signal());
}

void HeadlessStation::end_at_once() {
    DFU::abort_running_commands();
    print_error_line(QStringLiteral("Ended during a write or read-back: the unit keeps a "
                                    "partial image; it stays in DFU mode and can be written "
                                    "again."));
    stop_at_once();
}

void HeadlessStation::stop_at_once() {
    if (ended)
        return;
    presenter->show_stopped_during_transfer();
    outcomes->stopped_during_transfer();
    end(headless_exit::failed);
}

void HeadlessStation::serve_one_of_several() {
    one_of_several = true;
    wait_timer.stop();
}

void HeadlessStation::end(int status) {
    if (ended)
        return;
    ended = true;
    ended_status = status;
    wait_timer.stop();
    come_back_timer.stop();
    emit ended_with(status);
    if (!one_of_several)
        QCoreApplication::exit(status);
}

void HeadlessStation::restart_wait() {
    if (options.wait_seconds >= 0 && !one_of_several)
        wait_timer.start(ms_of(options.wait_seconds));
}

// Cut short: an upgrade or check under way has no outcome, which is a failure.
int HeadlessStation::status_on_signal() {
    outcomes->cut_short();
    return outcomes->result() == Result::failed ? headless_exit::failed : headless_exit::verified;
}
