#pragma once

#include "device/type.h"
#include "dfu/device_info.h"

#include <QState>
#include <QStateMachine>
#include <QString>

class SM_A;
class WorkerRelay;

// The upgrade flow, in the GUI thread. It judges each unit the worker reports against the
// desired firmware (blank OTP, other product, other revision, same revision), sends the worker
// its commands, each naming the unit it judged, and tells the window, through its own signals,
// what the user may do. The worker's signals reach it through a relay in the GUI thread, so that
// none is lost however late the GUI thread is.
class SM_B : public QStateMachine {
    Q_OBJECT

public:
    SM_B(SM_A* worker, Device::Type desired_ID, QString desired_revision);

    void add_connections();
    void enable_debug_output();

    static Device::Type desired_ID;
    static QString desired_revision;

    QState* B1; // "B1: No (DFU-SE) dev. conn.", the initial state
    QState* B2;
    QState* B3;
    QState* B4;
    QState* B5; // the check could not be made on this computer
    QState* B6;
    QState* B7;
    QState* B8;
    QState* B9;
    // Copy of the worker's information, taken when a unit is judged; the window reads it.
    DFU::DeviceInfo device_info;
    QString device_serial;         // of the unit judged; the worker's commands name it
    int device_report_late_ms = 0; // how long its report waited for the GUI thread
    SM_A* worker;
    WorkerRelay* worker_events; // the worker's signals, in the GUI thread
    // Why no unit can be used although something is attached (an SM_A::Problem), as last
    // reported by the worker; shown while the flow waits for a unit.
    int unit_problem = 0;
    // The last write that failed: the unit it was for and dfu-util's exit code (0: none).
    QString failed_write_serial;
    int failed_write_exit_code = 0;
    QString check_not_made_cause; // why the last check could not be made
    // A write ended well and the unit restarts with the new firmware: it is away until the
    // worker reads it again.
    bool restarting = false;
    // The judging trace goes to the log instead of standard output, which then carries only
    // headless mode's report.
    bool judging_trace_to_log = false;

signals:
    void sig_UpgradeImpossible();
    void sig_UpgradePossible();
    void sig_DifferingRevision();
    void sig_DoDownload();
    void sig_Upgrading(); // the write is asked for
    void sig_UploadingVerifying();
    void sig_FwMatches();
    void sig_FwDiffers();
    void sig_DeviceConnected();
    void sig_InvalidProduct();
    // Failures told to the user, each after the signals of the state it is shown in.
    void sig_UnitProblem(int problem);   // while no unit is judged; 0: the cause is gone
    void sig_WriteFailed(int exit_code); // an upgrade is offered after a failed write
    void sig_VerificationFailed();       // the image read back differs
    void sig_CheckNotMade();             // the read-back could not be stored or read here
    // Each the last signal of its state's entry, once everything it shows has been told.
    void sig_UnitGone();          // no unit is judged (B1)
    void sig_OfferedForUpgrade(); // a unit that runs another revision (B2)
    void sig_CheckFailed();       // the image read back differs (B7)
    void sig_BlankOTP();          // a unit without an identity record (B9)

public slots:
    void do_download();
    // The user's click on the offer for the unit of that serial; ignored for any other unit.
    void do_download_for(QString const& serial);

private:
    QState* make_state(char const* name);
    void add_judging_transitions();
    void add_plain_transitions();
    bool unit_has_blank_OTP() const;
    bool unit_is_other_product() const;
    bool unit_runs_other_revision() const;
    bool unit_runs_desired_revision() const;
    void take_unit_problem(int problem);
    void remember_failed_write(int exit_code);
    bool write_failed_for_judged_unit() const;
    void tell_failure_of_offered_unit(bool verified);
};
