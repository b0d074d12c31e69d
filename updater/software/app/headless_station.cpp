#include "headless_station.h"

#include "dfu/abort_request.h"
#include "dfu/command_result.h"
#include "headless_view.h"
#include "process_objects.h"
#include "report_line.h"
#include "settings/settings.h"
#include "settings/status_texts.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>

namespace {

// `timeout` signals the program and then its process group; a terminal's Ctrl-C reaches the
// whole group: one request can arrive twice.
constexpr int same_request_ms = 1000;
constexpr int come_back_default_s = 60;

int ms_of(int seconds) {
    return std::min(seconds, INT_MAX / 1000) * 1000;
}

QString reason_of_problem(int problem) {
    switch (problem) {
    case SM_A::SeveralUnits:
        return QStringLiteral("several-units");
    case SM_A::NoAccess:
        return QStringLiteral("no-access");
    case SM_A::Unreadable:
        return QStringLiteral("unreadable");
    default:
        return QStringLiteral("none");
    }
}

void print_result(QString const& word, QString const& reason) {
    print_report_line(QStringLiteral("result: %1 reason=%2").arg(word, reason));
}

} // namespace

HeadlessStation::HeadlessStation(SM_B* flow, HeadlessOptions options, HeadlessView* view,
                                 QObject* parent)
    : QObject(parent), flow(flow), options(options), view(view) {
    connect(flow, &SM_B::sig_DeviceConnected, this, &HeadlessStation::unit_judged);
    connect(flow, &SM_B::sig_UnitProblem, this, &HeadlessStation::unit_problem);
    connect(sm_A, &SM_A::sig_FwDownloading, this, [this] { write_started = true; });
    connect(flow->B1, &QState::entered, this, &HeadlessStation::unit_gone);
    connect(flow->B2, &QState::entered, this, &HeadlessStation::offered);
    connect(flow->B7, &QState::entered, this, &HeadlessStation::check_failed);
    connect(flow->B5, &QState::entered, this,
            [this] { finish(Outcome::failed, QStringLiteral("host-disk")); });
    connect(flow->B6, &QState::entered, this,
            [this] { finish(Outcome::done, QStringLiteral("verified")); });
    connect(flow->B8, &QState::entered, this,
            [this] { finish(Outcome::refused, QStringLiteral("other-product")); });
    connect(flow->B9, &QState::entered, this,
            [this] { finish(Outcome::refused, QStringLiteral("blank-otp")); });
    wait_timer.setSingleShot(true);
    connect(&wait_timer, &QTimer::timeout, this, &HeadlessStation::no_unit_in_time);
    come_back_timer.setSingleShot(true);
    connect(&come_back_timer, &QTimer::timeout, this, &HeadlessStation::written_unit_not_back);
    restart_wait();
}

void HeadlessStation::unit_judged() {
    wait_timer.stop();
    come_back_timer.stop();
    // Another unit before the last one's outcome: the last one was not verified.
    if (unit && unit->serial != flow->device_serial) {
        finish(Outcome::failed,
               written ? write_failure_reason(QStringLiteral("not-back")) : QStringLiteral("gone"));
        unit.reset();
        outcome = Outcome::none;
        written = write_started = false;
    }
    if (!unit) {
        unit = UnitRecord{flow->device_serial, flow->device_info.OTP_info.product_name(),
                          flow->device_info.FW_revision, QString(), QElapsedTimer()};
        unit->clock.start();
    }
}

// B2. After this connection's write, an offer means that the write failed.
void HeadlessStation::offered() {
    if (outcome != Outcome::none)
        return;
    if (written)
        finish(Outcome::failed, write_failure_reason(QStringLiteral("revision-unchanged")));
    else if (!options.install)
        finish(Outcome::offered, QStringLiteral("upgrade-offered"));
    else // as a click would, after the flow has finished entering the state
        QMetaObject::invokeMethod(this, &HeadlessStation::install_if_still_offered,
                                  Qt::QueuedConnection);
}

// B7: the image read back differs. A unit not written in this run is written, as the window
// offers, only with --install and while the station goes on.
void HeadlessStation::check_failed() {
    if (outcome != Outcome::none)
        return;
    if (written)
        finish(Outcome::failed, write_failure_reason(QStringLiteral("check-differs")));
    else if (options.install && !ending_after_transfer)
        QMetaObject::invokeMethod(this, &HeadlessStation::install_if_still_offered,
                                  Qt::QueuedConnection);
    else
        finish(Outcome::failed, QStringLiteral("check-differs"));
}

void HeadlessStation::install_if_still_offered() {
    bool const still_offered = flow->B2->active() || flow->B7->active();
    if (ended || ending_after_transfer || written || !still_offered)
        return;
    written = true;
    qInfo() << "Headless: installing";
    flow->do_download();
}

void HeadlessStation::finish(Outcome result, QString const& reason) {
    if (outcome != Outcome::none || !unit)
        return;
    outcome = result;
    come_back_timer.stop();
    if (result != Outcome::offered)
        print_result(word_of(result), reason);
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
    case Outcome::unusable:
        return QStringLiteral("unusable");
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
    case Outcome::unusable:
        return headless_exit::unusable;
    case Outcome::failed:
    case Outcome::none:
        break;
    }
    return headless_exit::failed;
}

// The write of this connection failed: that explains whatever followed it.
QString HeadlessStation::write_failure_reason(QString const& otherwise) const {
    int const exit_code = flow->failed_write_exit_code;
    if (exit_code == 0 || !unit || flow->failed_write_serial != unit->serial)
        return otherwise;
    if (exit_code == DFU::exit_code_timed_out)
        return QStringLiteral("write-timeout");
    return QStringLiteral("write-exit-%1").arg(exit_code);
}

// B1. A unit that was written to comes back to be judged: it restarts after the write, or is
// read afresh after a failed one; the connection goes on until its outcome, or until it has not
// come back in time.
void HeadlessStation::unit_gone() {
    if (!unit)
        return;
    if (written && outcome == Outcome::none) {
        if (!come_back_timer.isActive())
            come_back_timer.start(
                ms_of(options.wait_seconds >= 0 ? options.wait_seconds : come_back_default_s));
        return;
    }
    finish(Outcome::failed, QStringLiteral("gone")); // gone before its outcome: not verified
    unit.reset();
    outcome = Outcome::none;
    written = write_started = false;
    restart_wait();
}

void HeadlessStation::written_unit_not_back() {
    qInfo() << "Headless: the written unit has not come back";
    finish(Outcome::failed, write_failure_reason(QStringLiteral("not-back")));
    unit.reset();
    outcome = Outcome::none;
    written = write_started = false;
    restart_wait();
}

// Reported while no unit can be judged: something is attached, but it cannot be used.
void HeadlessStation::unit_problem(int reported) {
    problem = reported;
    if (problem == 0 || unit || ended)
        return;
    print_result(word_of(Outcome::unusable), reason_of_problem(problem));
    if (options.once)
        end(headless_exit::unusable);
}

void HeadlessStation::no_unit_in_time() {
    if (unit || ended)
        return;
    if (problem != 0) {
        print_result(word_of(Outcome::unusable), reason_of_problem(problem));
        end(headless_exit::unusable);
        return;
    }
    print_result(QStringLiteral("no-unit"), QStringLiteral("wait-limit"));
    end(headless_exit::no_unit);
}

void HeadlessStation::end_on_signal(int number) {
    bool const repeated = first_signal.isValid() && first_signal.elapsed() < same_request_ms &&
                          number == first_signal_number;
    if (repeated) {
        qInfo() << "Headless: signal" << number << "again within a second: the same request";
        return;
    }
    first_signal.start();
    first_signal_number = number;
    if (ending_after_transfer) {
        end_at_once();
        return;
    }
    if (!sm_A->request_stop()) {
        DFU::abort_running_commands(); // a listing or a read, never a write
        end(status_on_signal());
        return;
    }
    ending_after_transfer = true;
    print_error_line(QStringLiteral("Ending once the running write or read-back has finished; "
                                    "a second signal ends at once."));
    // Queued after every report the worker made, so the flow has taken them all by then.
    connect(sm_A, &QThread::finished, this, &HeadlessStation::end_when_worker_has_stopped);
    if (sm_A->isFinished())
        end_when_worker_has_stopped();
}

void HeadlessStation::end_when_worker_has_stopped() {
    end(outcome != Outcome::none ? exit_status_of(outcome) : status_on_signal());
}

void HeadlessStation::end_at_once() {
    DFU::abort_running_commands();
    print_error_line(QStringLiteral("Ended during a write or read-back: the unit keeps a "
                                    "partial image; it stays in DFU mode and can be written "
                                    "again."));
    view->show_status(Settings::StatusTexts(settings.gui).stopped_during_transfer());
    view->show_phase(QString());
    finish(Outcome::failed, QStringLiteral("stopped"));
    end(headless_exit::failed);
}

void HeadlessStation::end(int status) {
    if (ended)
        return;
    ended = true;
    wait_timer.stop();
    come_back_timer.stop();
    QCoreApplication::exit(status);
}

void HeadlessStation::restart_wait() {
    if (options.wait_seconds >= 0)
        wait_timer.start(ms_of(options.wait_seconds));
}

bool HeadlessStation::upgrade_under_way() const {
    return unit && outcome == Outcome::none && (written || flow->B4->active());
}

QString HeadlessStation::reason_for_cut() const {
    if (!written)
        return QStringLiteral("stopped"); // during the check
    if (!write_started)
        return QStringLiteral("stopped-before-write");
    return write_failure_reason(QStringLiteral("stopped-before-check"));
}

// Cut short: an upgrade or check under way has no outcome, which is a failure.
int HeadlessStation::status_on_signal() {
    if (upgrade_under_way())
        finish(Outcome::failed, reason_for_cut());
    return outcome == Outcome::failed ? headless_exit::failed : headless_exit::verified;
}
