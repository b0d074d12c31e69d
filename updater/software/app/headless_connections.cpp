/*
 * Turns the flow's signals into headless report lines through one HeadlessView, using the same
 * status texts as the window. It also creates the HeadlessStation that stands in for the user.
 * add_headless_connections needs sm_B to exist and makes the application quit when the flow
 * finishes.
 */
#include "headless_connections.h"

#include "headless_station.h"
#include "headless_view.h"
#include "process_objects.h"
#include "settings/settings.h"
#include "settings/status_texts.h"
#include "state_machines/sm_b.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The one view every connection below writes to, so the lines come out in the order the signals
// arrive.
HeadlessView view;
// A QPointer, so it reads as null once the station, a child of the application object, is gone,
// and until it is made.
QPointer<HeadlessStation> station;

QString product_name() {
    return sm_B->device_info.OTP_info.product_name();
}

Settings::StatusTexts texts() {
    return Settings::StatusTexts(settings.gui);
}

// Reads the product name and the revision when the signal arrives, so it shows the values of that
// moment.
void show_revision() {
    view.show_status(texts().revision(product_name(), sm_B->device_info.FW_revision));
}

void show_no_unit() {
    view.show_status(texts().no_unit());
    view.show_phase(QString());
}

// A problem with an empty text prints nothing and leaves the last status line in place.
void show_unit_problem(int problem) {
    QString const text = texts().unit_problem(problem);
    if (!text.isEmpty())
        view.show_status(text);
}

// In the order of the window's wiring, so that the lines come in the order the window changes.
void add_view_connections() {
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, [] { view.show_offer(false); });
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, [] { view.show_offer(true); });
    QObject::connect(sm_B, &SM_B::sig_DeviceConnected,
                     [] { view.show_status(texts().connected(product_name())); });
    QObject::connect(sm_B, &SM_B::sig_DifferingRevision, show_revision);
    // This is the second slot on sig_UpgradeImpossible. Qt calls slots in the order they were
    // connected, so "offer: no" comes before the no-unit status.
    QObject::connect(sm_B, &SM_B::sig_UpgradeImpossible, show_no_unit);
    QObject::connect(sm_B, &SM_B::sig_DoDownload,
                     [] { view.show_phase(Settings::bar_text::writing); });
    QObject::connect(sm_B, &SM_B::sig_UploadingVerifying,
                     [] { view.show_phase(Settings::bar_text::verifying); });
    QObject::connect(sm_B, &SM_B::sig_FwMatches, [] {
        view.show_phase(Settings::bar_text::done);
        show_revision();
    });
    // The status comes before the phase here, the reverse of the sig_FwMatches case above; the
    // report lines follow these calls.
    QObject::connect(sm_B, &SM_B::sig_FwDiffers, [] {
        show_revision();
        view.show_phase(Settings::bar_text::differs);
    });
    QObject::connect(sm_B, &SM_B::sig_UnitProblem, show_unit_problem);
    QObject::connect(sm_B, &SM_B::sig_WriteFailed, [](int exit_code) {
        view.show_status(texts().write_failed(product_name(), exit_code));
    });
    QObject::connect(sm_B, &SM_B::sig_VerificationFailed,
                     [] { view.show_status(texts().verification_failed(product_name())); });
}

} // namespace

void add_headless_connections() {
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(sm_B, &QState::finished, app, &QCoreApplication::quit);
    add_view_connections();
    // Parented to the application object, which deletes it; signals that arrive before this line
    // end the run with status 0.
    station = new HeadlessStation(sm_B, headless_options, &view, app);
}

void end_headless_run_on_signal(int number) {
    if (station)
        station->end_on_signal(number);
    else
        QCoreApplication::exit(headless_exit::verified);
}
