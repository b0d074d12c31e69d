#include "presenter.h"

#include "device/product_info.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "state_machines/worker_relay.h"

#include <algorithm>
#include <climits>

namespace Presentation {

Presenter::Presenter(SM_B* flow, Settings::GUI const& gui, QObject* parent)
    : QObject(parent), flow(flow), texts(gui) {
    come_back.setSingleShot(true);
    connect(&come_back, &QTimer::timeout, this, &Presenter::show_not_back);
    add_flow_connections();
    // After the screen's connections: a unit's outcome follows what its step showed.
    unit_outcomes = new UnitOutcomes(flow, this);
}

// Each flow signal is one step, told as soon as it is handled.
void Presenter::add_flow_connections() {
    connect(flow, &SM_B::sig_UpgradeImpossible, this, &Presenter::show_no_unit);
    connect(flow, &SM_B::sig_UpgradePossible, this, [this] { show_offer(true); });
    connect(flow, &SM_B::sig_DeviceConnected, this, [this] {
        come_back.stop();
        show_status(blank_OTP() ? texts.blank_OTP() : texts.connected(product()));
    });
    connect(flow, &SM_B::sig_DifferingRevision, this,
            [this] { show_status(blank_OTP() ? texts.blank_OTP() : revision_text()); });
    connect(flow, &SM_B::sig_InvalidProduct, this,
            [this] { show_status(texts.other_product(product(), desired_product())); });
    connect(flow, &SM_B::sig_Upgrading, this, &Presenter::show_writing);
    connect(flow, &SM_B::sig_UploadingVerifying, this, &Presenter::show_checking);
    connect(flow, &SM_B::sig_FwMatches, this, &Presenter::show_verified);
    connect(flow, &SM_B::sig_FwDiffers, this, &Presenter::show_differing);
    connect(flow, &SM_B::sig_UnitProblem, this, &Presenter::show_unit_problem);
    connect(flow, &SM_B::sig_WriteFailed, this,
            [this](int exit_code) { show_status(texts.write_failed(product(), exit_code)); });
    connect(flow, &SM_B::sig_VerificationFailed, this,
            [this] { show_status(texts.verification_failed(product())); });
    connect(flow, &SM_B::sig_CheckNotMade, this, &Presenter::show_check_not_made);
    connect(flow->worker_events, &WorkerRelay::sig_Progress, this,
            [this](int transfer, int percent) { show_progress(transfer, percent); });
}

void Presenter::show_finishing_transfer(Settings::StatusTexts::StopAdvice advice) {
    set_status(texts.finishing_transfer(advice));
    set_offer(false);
    tell();
}

void Presenter::show_stopped_during_transfer() {
    set_status(texts.stopped_during_transfer());
    set_phase(Phase::none);
    tell();
}

void Presenter::set_come_back_bound(int seconds) {
    come_back_seconds = seconds;
}

// After a write the unit leaves DFU mode to restart: that is no reason to unplug it, and the bar
// stays where the write ended. The flow also says that no upgrade is possible for a unit without
// an identity record, which is there all the same.
void Presenter::show_no_unit() {
    if (flow->configuration().contains(flow->B9)) { // a unit is there, refused: no offer
        show_offer(false);
        return;
    }
    if (flow->restarting) {
        show_restarting();
        return;
    }
    come_back.stop();
    set_offer(false);
    set_status(texts.no_unit());
    set_phase(Phase::none);
    tell();
}

// Each transfer says what it does, in place of whatever was said before (an earlier failure).
void Presenter::show_writing() {
    set_status(texts.writing(product(), SM_B::desired_revision));
    set_phase(Phase::writing);
    tell();
}

void Presenter::show_checking() {
    set_status(texts.checking(product()));
    set_phase(Phase::verifying);
    tell();
}

void Presenter::show_restarting() {
    restarting_product = product();
    set_offer(false);
    set_status(texts.restarting(restarting_product));
    set_phase(Phase::restarting);
    tell();
    come_back.start(std::min(come_back_seconds, INT_MAX / 1000) * 1000);
}

void Presenter::show_not_back() {
    set_status(texts.not_back(restarting_product, come_back_seconds));
    set_phase(Phase::none);
    tell();
}

void Presenter::show_verified() {
    set_phase(Phase::done);
    set_status(revision_text());
    tell();
}

void Presenter::show_differing() {
    set_status(revision_text());
    set_phase(Phase::differs);
    tell();
}

// Why no unit can be used; the no-unit text once the cause is gone.
void Presenter::show_unit_problem(int problem) {
    QString const text = texts.unit_problem(problem);
    if (!text.isEmpty())
        show_status(text);
}

// Nothing was checked and nothing is offered: the unit was not judged wrong.
void Presenter::show_check_not_made() {
    set_status(texts.check_not_made(product()));
    set_phase(Phase::none);
    set_offer(false);
    tell();
}

void Presenter::show_status(QString const& text) {
    set_status(text);
    tell();
}

void Presenter::show_phase(Phase phase) {
    set_phase(phase);
    tell();
}

void Presenter::show_offer(bool offered) {
    set_offer(offered);
    tell();
}

void Presenter::set_status(QString const& text) {
    if (told.contains(Field::status) && shown.status == text)
        return;
    shown.status = text;
    mark_changed(Field::status);
}

// A transfer's real progress, for the phase it belongs to; it never goes back. The time left is
// told from the rate so far, once a tenth is done.
void Presenter::show_progress(int transfer, int percent) {
    Phase const of = transfer == SM_A::Write ? Phase::writing : Phase::verifying;
    if (shown.phase != of || percent <= shown.progress)
        return;
    shown.progress = percent;
    double const seconds = double(phase_clock.elapsed()) / 1000.0;
    shown.seconds_left =
        percent >= 10 && percent < 100 ? qRound(seconds * (100 - percent) / percent) : -1;
    mark_changed(Field::progress);
    tell();
}

void Presenter::set_phase(Phase phase) {
    if (told.contains(Field::phase) && shown.phase == phase)
        return;
    if (phase != Phase::restarting) { // the bar stays where the write ended
        shown.progress = -1;
        shown.seconds_left = -1;
    }
    phase_clock.start();
    shown.phase = phase;
    mark_changed(Field::phase);
}

void Presenter::set_offer(bool offered) {
    if (told.contains(Field::offer) && shown.offered == offered)
        return;
    shown.offered = offered;
    mark_changed(Field::offer);
}

void Presenter::mark_changed(Field field) {
    if (!told.contains(field))
        told.append(field);
    if (!changed.contains(field))
        changed.append(field);
}

void Presenter::tell() {
    if (changed.isEmpty())
        return;
    ScreenChange const change{shown, changed};
    changed.clear();
    emit screen_changed(change);
}

QString Presenter::revision_text() const {
    return texts.revision(product(), flow->device_info.FW_revision);
}

QString Presenter::product() const {
    return flow->device_info.OTP_info.product_name();
}

bool Presenter::blank_OTP() const {
    return flow->device_info.OTP_info.blank;
}

QString Presenter::desired_product() {
    Device::ProductInfo desired;
    desired.type = SM_B::desired_ID;
    return desired.product_name_full();
}

} // namespace Presentation
