/*
 * Judges each unit the worker reports and drives the upgrade flow as a Qt state machine over the
 * states B1 to B9. On the relay's sig_DevConn, four guarded transitions out of B1 read the relay's
 * device info and pick B9, B8, B2 or B4. Plain transitions lead back to B1 on sig_NoDevConn, or on
 * to B3 on sig_DoDownload. Handlers for entering each state emit the signals the GUI listens to
 * and give the worker its commands, always with the serial number that was judged. The constructor
 * must add the transitions and the initial state before the machine is started.
 */
#include "sm_b.h"

#include "dfu/build_switches.h"
#include "guarded_transition.h"
#include "sm_a.h"
#include "worker_relay.h"

#include <QDebug>

#include <cstdio>
#include <utility>

// Static, so the guards and print_guard_line can read them without an instance; each constructor
// overwrites them, so the last SM_B built sets them for all.
Device::Type SM_B::desired_ID = Device::Invalid;
QString SM_B::desired_revision;

namespace {

// The judging trace goes to standard output, apart from the log, unless asked otherwise.
void print_guard_line(DFU::DeviceInfo const& info, bool to_log) {
    QString const line =
        QString::asprintf("device_has_valid_type(%i): valid %i, device_type: %i",
                          int(SM_B::desired_ID), int(info.valid), int(info.device_type));
    if (to_log) {
        qDebug().noquote() << line;
        return;
    }
    // Flushed at once, so each judging line appears when its guard runs rather than when the
    // buffer fills.
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// The states are made in the initializer list so that the transition and connection steps in the
// body can name them.
SM_B::SM_B(SM_A* worker, Device::Type desired_ID, QString desired_revision)
    : QStateMachine(nullptr), B1(make_state("B1: No (DFU-SE) dev. conn.")),
      B2(make_state("B2: Conn. to (DFU-SE) dev. with diff. FW rev.")),
      B3(make_state("B3: Upgrading FW")), B4(make_state("B4: Uploading and verifying FW")),
      B5(make_state("B5: FW check not made")), B6(make_state("B6: FW in dev. matches")),
      B7(make_state("B7: FW in dev. differs")), B8(make_state("B8: Invalid (DFU-SE) dev. conn.")),
      B9(make_state("B9: Conn. to (DFU-SE) dev. with Empty OTP.")), worker(worker),
      worker_events(new WorkerRelay(worker, this)) {
    SM_B::desired_ID = desired_ID;
    SM_B::desired_revision = std::move(desired_revision);
    add_judging_transitions();
    add_plain_transitions();
    setInitialState(B1);
    add_connections();
}

QState* SM_B::make_state(char const* name) {
    // Made without a parent; addState hands the state to this machine, which then owns it.
    auto* state = new QState();
    state->setObjectName(QString::fromLatin1(name));
    addState(state);
    return state;
}

bool SM_B::unit_has_blank_OTP() const {
    // The guards read the relay's copy, not this object's device_info: they run before B1 is left,
    // and device_info is only filled when B1 is exited.
    return worker_events->device_info.OTP_info.blank;
}

bool SM_B::unit_is_other_product() const {
    DFU::DeviceInfo const& info = worker_events->device_info;
    // Traced only for valid info, unlike the two revision guards, which trace every call.
    if (info.valid)
        print_guard_line(info, judging_trace_to_log);
    // Invalid info that has no blank OTP fails all four guards, so the machine stays in B1 for
    // that report.
    return info.valid && info.device_type != desired_ID;
}

bool SM_B::unit_runs_other_revision() const {
    DFU::DeviceInfo const& info = worker_events->device_info;
    print_guard_line(info, judging_trace_to_log);
    return info.valid && info.device_type == desired_ID && info.FW_revision != desired_revision;
}

bool SM_B::unit_runs_desired_revision() const {
    DFU::DeviceInfo const& info = worker_events->device_info;
    print_guard_line(info, judging_trace_to_log);
    return info.valid && info.device_type == desired_ID && info.FW_revision == desired_revision;
}

// Qt takes the first transition whose guard agrees, in the order they were added: a blank OTP
// wins over everything, the product type over the revision.
void SM_B::add_judging_transitions() {
    // Example: a unit that has a blank OTP and also reports another product goes to B9, because
    // its guard comes first.
    std::pair<bool (SM_B::*)() const, QState*> const judgements[] = {
        {&SM_B::unit_has_blank_OTP, B9},
        {&SM_B::unit_is_other_product, B8},
        {&SM_B::unit_runs_other_revision, B2},
        {&SM_B::unit_runs_desired_revision, B4},
    };
    for (auto const& [guard, target] : judgements) {
        // The member pointer is copied into the capture (guard = guard) because C++17 lambdas
        // cannot capture a structured binding.
        auto* transition =
            new GuardedTransition(worker_events, SIGNAL(sig_DevConn()),
                                  [this, guard = guard] { return (this->*guard)(); });
        transition->setTargetState(target);
        B1->addTransition(transition);
    }
}

void SM_B::add_plain_transitions() {
    B2->addTransition(this, &SM_B::sig_DoDownload, B3);
    B2->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    // B3 is left only when the unit is reported gone: after a write the worker forgets the unit
    // and reports no unit, which brings the machine back to B1.
    B3->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    // B4 has no sig_NoDevConn exit; it relies on the worker always reporting an outcome, and a
    // dropped read-back counts as sig_FwUploadedDiffers.
    B4->addTransition(worker_events, &WorkerRelay::sig_FwUploadedMatches, B6);
    B4->addTransition(worker_events, &WorkerRelay::sig_FwUploadedDiffers, B7);
    B4->addTransition(worker_events, &WorkerRelay::sig_FwCheckNotMade, B5);
    B5->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    B6->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    B7->addTransition(this, &SM_B::sig_DoDownload, B3);
    B7->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    B8->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
    // A unit without an identity record is written only by a service build.
    if (have_service_build())
        B9->addTransition(this, &SM_B::sig_DoDownload, B3);
    B9->addTransition(worker_events, &WorkerRelay::sig_NoDevConn, B1);
}

void SM_B::add_connections() {
    // Shows a problem that was kept while the machine was in another state; zero means there is
    // none to show.
    connect(B1, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        device_info = DFU::DeviceInfo();
        device_serial.clear();
        if (unit_problem != 0)
            emit sig_UnitProblem(unit_problem);
        emit sig_UnitGone();
    });
    connect(B1, &QState::exited, [this] {
        restarting = false;
        // Copied at the moment of judging, so later reports from the relay do not change what is
        // shown for this unit.
        device_info = worker_events->device_info;
        device_serial = worker_events->serial;
        device_report_late_ms = worker_events->late_ms;
        // Example: a write to unit X fails with exit code 74. If unit Y connects next, the failure
        // is forgotten; if X comes back, it is kept, so entering B2 tells the failed write.
        if (device_serial != failed_write_serial)
            remember_failed_write(0);
        qInfo().noquote() << QStringLiteral("Device connected with:\n") + QString(device_info);
        emit sig_DeviceConnected();
    });
    connect(B2, &QState::entered, [this] {
        emit sig_UpgradePossible();
        emit sig_DifferingRevision();
        tell_failure_of_offered_unit(false);
        emit sig_OfferedForUpgrade();
    });
    connect(B3, &QState::entered, [this] {
        restarting = false;
        remember_failed_write(0); // a new attempt
        emit sig_Upgrading();
        // The judged serial goes with the command, so the worker writes only if a fresh scan still
        // shows this unit.
        worker->set_command(SM_A::Download, device_serial);
    });
    // Only a write that ran and ended well makes the unit restart; a write that never began (the
    // unit gone before it) or failed leaves it as it was.
    connect(worker_events, &WorkerRelay::sig_FwDownloaded, this, [this] {
        // The worker emits sig_FwDownloadFailed before sig_FwDownloaded, so failed_write_exit_code
        // has already been set when this runs.
        if (B3->active())
            restarting = failed_write_exit_code == 0;
    });
    connect(B4, &QState::entered, [this] {
        emit sig_UploadingVerifying();
        worker->set_command(SM_A::UploadAndVerify, device_serial);
    });
    connect(B6, &QState::entered, [this] {
        // A matching read-back ends what a recorded failure would otherwise explain.
        remember_failed_write(0);
        emit sig_FwMatches();
    });
    connect(B7, &QState::entered, [this] {
        emit sig_UpgradePossible();
        emit sig_FwDiffers();
        tell_failure_of_offered_unit(true);
        emit sig_CheckFailed();
    });
    connect(worker_events, &WorkerRelay::sig_UnitProblem, this, &SM_B::take_unit_problem);
    connect(worker_events, &WorkerRelay::sig_FwDownloadFailed, this, &SM_B::remember_failed_write);
    connect(worker_events, &WorkerRelay::sig_FwCheckNotMade, this,
            [this](QString const& cause) { check_not_made_cause = cause; });
    connect(B5, &QState::entered, [this] { emit sig_CheckNotMade(); });
    connect(B8, &QState::entered, [this] { emit sig_InvalidProduct(); });
    connect(B9, &QState::entered, [this] {
        // Offered only where B9 has a sig_DoDownload transition, so the button and the transition
        // agree.
        if (have_service_build())
            emit sig_UpgradePossible();
        else
            emit sig_UpgradeImpossible();
        emit sig_DifferingRevision();
        emit sig_BlankOTP();
    });
}

void SM_B::do_download() {
    emit sig_DoDownload();
}

void SM_B::do_download_for(QString const& serial) {
    // A click made while another unit was shown is logged and ignored; it is not carried out for
    // the unit now present.
    if (serial != device_serial) {
        qInfo().noquote() << QStringLiteral("Install click for unit %1 ignored: unit %2 is shown")
                                 .arg(serial, device_serial);
        return;
    }
    do_download();
}

// Kept whatever the state, and shown at once or on the next return to B1: the worker reports a
// second unit before it reports the first one gone.
void SM_B::take_unit_problem(int problem) {
    unit_problem = problem;
    // Outside B1 the problem is only stored; it is emitted on the next entry to B1.
    if (B1->active())
        emit sig_UnitProblem(problem);
}

void SM_B::remember_failed_write(int exit_code) {
    failed_write_exit_code = exit_code;
    // The serial is kept only with a nonzero code; a zero clears both.
    failed_write_serial = exit_code != 0 ? device_serial : QString();
}

bool SM_B::write_failed_for_judged_unit() const {
    return failed_write_exit_code != 0 && failed_write_serial == device_serial;
}

// A failed write explains any later offer for that unit, also a differing read-back of the part
// that was written; otherwise only a differing read-back is a failure.
void SM_B::tell_failure_of_offered_unit(bool verified) {
    // A failed write is reported first even after a read-back; sig_VerificationFailed comes only
    // from B7 when no write failure is recorded for the judged unit.
    if (write_failed_for_judged_unit())
        emit sig_WriteFailed(failed_write_exit_code);
    else if (verified)
        emit sig_VerificationFailed();
}

void SM_B::enable_debug_output() {
    qInfo() << "SM_B: Add connections to show emitted signals";
    // Only these ten signals are logged; the other signals of SM_B are not.
    std::pair<void (SM_B::*)(), char const*> const signals_[] = {
        {&SM_B::sig_UpgradeImpossible, "UpgradeImpossible"},
        {&SM_B::sig_UpgradePossible, "UpgradePossible"},
        {&SM_B::sig_DifferingRevision, "DifferingRevision"},
        {&SM_B::sig_DoDownload, "DoDownload"},
        {&SM_B::sig_Upgrading, "Upgrading"},
        {&SM_B::sig_UploadingVerifying, "UploadingVerifying"},
        {&SM_B::sig_FwMatches, "FwMatches"},
        {&SM_B::sig_FwDiffers, "FwDiffers"},
        {&SM_B::sig_DeviceConnected, "DeviceConnected"},
        {&SM_B::sig_InvalidProduct, "InvalidProduct"},
    };
    for (auto const& [signal, name] : signals_) {
        QString const line = QStringLiteral("SM_B: /sig_%1").arg(QString::fromLatin1(name));
        connect(this, signal, [line] { qDebug().noquote() << line; });
    }
    // Each state's entry is logged under the name given in make_state.
    for (QState* state : {B1, B2, B3, B4, B5, B6, B7, B8, B9}) {
        QString const line = QStringLiteral("SM_B: entered %1").arg(state->objectName());
        connect(state, &QState::entered, [line] { qDebug().noquote() << line; });
    }
}
