#include "unit_outcomes.h"

#include "dfu/command_result.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "state_machines/worker_relay.h"

namespace Presentation {

namespace {

QString reason_of_problem(int problem) {
    switch (problem) {
    case SM_A::SeveralUnits:
        return QStringLiteral("several-units");
    case SM_A::NoAccess:
        return QStringLiteral("no-access");
    case SM_A::Unreadable:
        return QStringLiteral("unreadable");
    case SM_A::BadSerial:
        return QStringLiteral("bad-serial");
    case SM_A::HostDisk:
        return QStringLiteral("host-disk");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

UnitOutcomes::UnitOutcomes(SM_B* flow, QObject* parent) : QObject(parent), flow(flow) {
    connect(flow, &SM_B::sig_DeviceConnected, this, &UnitOutcomes::judged);
    connect(flow, &SM_B::sig_UnitGone, this, &UnitOutcomes::gone);
    connect(flow, &SM_B::sig_OfferedForUpgrade, this, &UnitOutcomes::offered);
    connect(flow, &SM_B::sig_CheckFailed, this, &UnitOutcomes::check_failed);
    connect(flow, &SM_B::sig_UnitProblem, this, &UnitOutcomes::problem_reported);
    connect(flow, &SM_B::sig_Upgrading, this, &UnitOutcomes::write_asked_for);
    // Queued from the worker thread, in order with its other reports.
    connect(
        flow->worker, &SM_A::sig_FwDownloading, this,
        [this] {
            write_started = true;
            clock.write_started();
        },
        Qt::QueuedConnection);
    connect(flow->worker_events, &WorkerRelay::sig_ReadingUnit, this,
            [this] { clock.reading_started(); });
    connect(flow->worker_events, &WorkerRelay::sig_FwDownloaded, this,
            [this] { clock.write_ended(); });
    connect(flow, &SM_B::sig_UploadingVerifying, this, [this] {
        checking = true;
        clock.check_started();
    });
    connect(flow, &SM_B::sig_CheckNotMade, this, [this] {
        checking = false;
        settle(Result::failed, QStringLiteral("host-disk"));
    });
    connect(flow, &SM_B::sig_FwMatches, this, [this] {
        checking = false;
        settle(Result::done, QStringLiteral("verified"));
    });
    connect(flow, &SM_B::sig_FwDiffers, this, [this] { checking = false; });
    connect(flow, &SM_B::sig_InvalidProduct, this,
            [this] { settle(Result::refused, QStringLiteral("other-product")); });
    connect(flow, &SM_B::sig_BlankOTP, this,
            [this] { settle(Result::refused, QStringLiteral("blank-otp")); });
}

bool UnitOutcomes::upgrade_under_way() const {
    return unit && !settled && (written || checking);
}

void UnitOutcomes::judged() {
    // Another unit before the last one's outcome: the last one was not verified.
    if (unit && unit->serial != flow->device_serial) {
        settle(Result::failed,
               written ? write_failure_reason(QStringLiteral("not-back")) : QStringLiteral("gone"));
        forget_unit();
    }
    if (unit && written)
        read_after_write = true;
    if (!unit) {
        unit = UnitRecord{flow->device_serial,
                          flow->device_info.OTP_info.product_name(),
                          flow->device_info.FW_revision,
                          QString(),
                          QElapsedTimer(),
                          VisitSeconds()};
        unit->clock.start();
        clock.begin();
    }
    emit unit_judged();
}

// A unit that was written to comes back to be judged: it restarts after the write, or is read
// afresh after a failed one.
void UnitOutcomes::gone() {
    if (offer_waiting && unit) { // unplugged without an answer to the offer
        decline_offer();
        forget_unit();
        emit unit_left();
        return;
    }
    offer_waiting = false;
    if (!unit)
        return;
    if (written && !settled) {
        emit written_unit_away();
        return;
    }
    settle(Result::failed, QStringLiteral("gone")); // gone before its outcome: not verified
    forget_unit();
    emit unit_left();
}

// After this visit's write, an offer means that the write failed.
void UnitOutcomes::offered() {
    if (settled)
        return;
    if (written) {
        settle(Result::failed, write_failure_reason(QStringLiteral("revision-unchanged")));
        return;
    }
    offer_waiting = true;
    offer_after_check = false;
    emit offer_waiting_for_answer(false);
}

void UnitOutcomes::check_failed() {
    if (settled)
        return;
    if (written) {
        settle(Result::failed, write_failure_reason(QStringLiteral("check-differs")));
        return;
    }
    offer_waiting = true;
    offer_after_check = true;
    emit offer_waiting_for_answer(true);
}

// Reported while no unit can be judged: something is attached, but it cannot be used.
void UnitOutcomes::problem_reported(int reported) {
    problem = reported;
    if (problem != 0 && !unit)
        emit outcome(
            Outcome{Result::unusable, reason_of_problem(problem), std::nullopt, std::nullopt});
}

// A write asked for after this visit's outcome (a click again after a failed write) is an
// attempt of its own, with an outcome of its own.
void UnitOutcomes::write_asked_for() {
    if (unit && settled) {
        UnitRecord const again{unit->serial, unit->product,   flow->device_info.FW_revision,
                               QString(),    QElapsedTimer(), VisitSeconds()};
        forget_unit();
        unit = again;
        unit->clock.start();
        clock.begin();
    }
    written = true;
    read_after_write = false;
    offer_waiting = false;
}

void UnitOutcomes::decline_offer() {
    if (!offer_waiting)
        return;
    offer_waiting = false;
    if (offer_after_check)
        settle(Result::failed, QStringLiteral("check-differs"));
    else
        settle(Result::offered, QStringLiteral("upgrade-offered"));
}

void UnitOutcomes::give_up_on_written_unit() {
    settle(Result::failed, write_failure_reason(QStringLiteral("not-back")));
    forget_unit();
    emit unit_left();
}

void UnitOutcomes::stopped_during_transfer() {
    settle(Result::failed, QStringLiteral("stopped"));
}

void UnitOutcomes::cut_short() {
    if (!upgrade_under_way())
        return;
    if (!written)
        settle(Result::failed, QStringLiteral("stopped")); // during the check
    else if (!write_started)
        settle(Result::failed, QStringLiteral("stopped-before-write"));
    else
        settle(Result::failed, write_failure_reason(QStringLiteral("stopped-before-check")));
}

Result UnitOutcomes::report_wait_limit() {
    Outcome const told =
        problem != 0
            ? Outcome{Result::unusable, reason_of_problem(problem), std::nullopt, std::nullopt}
            : Outcome{Result::no_unit, QStringLiteral("wait-limit"), std::nullopt, std::nullopt};
    emit outcome(told);
    return told.result;
}

void UnitOutcomes::settle(Result result, QString const& reason) {
    if (settled || !unit)
        return;
    settled = result;
    offer_waiting = false;
    // What the unit ran before a write is no word on what it runs after it.
    unit->revision_after = written && !read_after_write ? QString() : flow->device_info.FW_revision;
    unit->seconds = clock.seconds();
    std::optional<int> exit_code;
    // A stalled write was ended by the tool: dfu-util gave no exit code of its own.
    if (result == Result::failed && write_failed_in_this_visit() &&
        flow->failed_write_exit_code != DFU::exit_code_timed_out)
        exit_code = flow->failed_write_exit_code;
    emit outcome(Outcome{result, reason, unit, exit_code});
}

void UnitOutcomes::forget_unit() {
    unit.reset();
    settled.reset();
    written = write_started = checking = offer_waiting = read_after_write = false;
    clock.end();
}

bool UnitOutcomes::write_failed_in_this_visit() const {
    return written && unit && flow->failed_write_exit_code != 0 &&
           flow->failed_write_serial == unit->serial;
}

// The write of this visit failed: that explains whatever followed it.
QString UnitOutcomes::write_failure_reason(QString const& otherwise) const {
    int const exit_code = flow->failed_write_exit_code;
    if (exit_code == 0 || !unit || flow->failed_write_serial != unit->serial)
        return otherwise;
    if (exit_code == DFU::exit_code_timed_out)
        return QStringLiteral("stalled");
    return QStringLiteral("write-exit-%1").arg(exit_code);
}

} // namespace Presentation
