#pragma once

#include "dfu/check_result.h"
#include "dfu/device_info.h"
#include "dfu/progress_line.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The device worker: the only place that touches the unit. Its run() loops for the life of the
// program through the states A0 to A7: scan for one DFU unit, read a new unit once, poll it while
// it stays, and take the GUI's commands (write the image, read it back and compare), reporting
// every step by a signal.
//
// Every command names the unit it was judged for by its serial number and is carried out only for
// that unit, after a fresh scan still shows it, and every dfu-util run names the unit too: the
// last poll may be a second old, and the user's click may come long after the worker has moved
// on. A pending command also belongs to the connection it was given in: it is dropped whenever
// the worker forgets its unit (A0) and when it reads a new unit (before and after the read).
// A dropped UploadAndVerify is reported as sig_FwUploadedDiffers: a verification that did not
// happen did not succeed, and the flow waits for its outcome. A drop is always followed by
// sig_NoDevConn and a fresh read of whatever unit is attached, so that the flow, which may have
// set the command after the worker had already reported the change of unit, always sees the
// change after the outcome and judges the attached unit afresh.
class SM_A : public QThread {
    Q_OBJECT

public:
    enum Command { None = 0, Download = 1, UploadAndVerify = 2 };

    // Which transfer a progress report is about.
    enum Transfer { Write = 1, Check = 2 };

    // Why no unit can be used although something is attached; reported when it changes.
    // BadSerial: a unit lists a serial number no boot loader reports, so it can be neither told
    // apart nor named; HostDisk: what the unit gave could not be stored on this computer.
    enum Problem {
        NoProblem = 0,
        SeveralUnits = 1,
        NoAccess = 2,
        Unreadable = 3,
        BadSerial = 4,
        HostDisk = 5,
    };

    // A command and the serial number of the unit it is for.
    struct PendingCommand {
        Command command = None;
        QString serial;
    };

    SM_A(QString desired_dfu_path, QString desired_bin_path, QString uploaded_bin_path,
         QObject* parent);
    ~SM_A() override;

    void set_command(Command c, QString const& serial);
    Command get_command();
    PendingCommand get_pending_command();
    void do_stop();
    bool is_stopping();
    // Asks the worker to stop, as do_stop does, and tells in the same step whether a write or
    // read-back is running: one that runs is finished, and no other starts after this call.
    bool request_stop();

    void enable_debug_output();

    // Worker thread only: others take copies while the worker emits sig_DevConn.
    DFU::DeviceInfo device_info;
    QString const desired_dfu_path;
    QString const desired_bin_path;
    QString const uploaded_bin_path;
    QString current_serial;

private:
    PendingCommand command; // guarded by mutex

public:
    int rescan_delay_ms = 200;
    int poll_interval_ms = 200;
    // The program's pace, whose idle cost is measured: rescans 500 ms apart, polls 1 s apart.
    // Tests keep the faster defaults.
    void use_program_pace() {
        rescan_delay_ms = 500;
        poll_interval_ms = 1000;
    }
    // Set before start: a worker bound to one unit lists only the units with this serial number.
    QString bound_serial;
    // After a write the unit restarts and comes back within seconds: it is looked for this often
    // until it is back, for at most restart_rescans_for.
    int restart_rescan_ms = 100;
    std::chrono::seconds restart_rescans_for{60};

private:
    bool stop_requested = false; // guarded by mutex
    bool transferring = false;   // guarded by mutex
    // A standard mutex, which ThreadSanitizer sees, unlike Qt 5's.
    std::mutex mutex;
    std::condition_variable wake; // a stop request, or a command, ends a pause at once
    PendingCommand taken_command; // worker thread only: the command being carried out
    // Worker thread only: until when a written unit is looked for at the restart's pace.
    std::chrono::steady_clock::time_point restart_rescans_until;
    bool first_pass_done = false;  // worker thread only: later passes without a unit pause first
    bool last_was_polling = false; // worker thread only, for the debug output
    Problem reported_problem = NoProblem; // worker thread only

signals:
    void sig_NoDevConn();
    void sig_DevConn();
    void sig_scanning();
    void sig_readingInfo();
    void sig_DeviceError(QString message);
    void sig_FwDownloading();
    void sig_FwDownloaded();
    void sig_FwUploading();
    void sig_FwUploadedDiffers();
    void sig_FwUploadedMatches();
    void sig_UnitProblem(int problem);        // a Problem, whenever it changes
    void sig_FwDownloadFailed(int exit_code); // before sig_FwDownloaded
    // The read-back could not be stored or read on this computer: the unit was not checked.
    void sig_FwCheckNotMade(QString cause);
    // A Transfer's share of the image's bytes, at most ten times a second and at 100 %.
    void sig_Progress(int transfer, int percent, qint64 bytes, qint64 total);
    void sig_A0_entered();
    void sig_A1_entered();
    void sig_A2_entered();
    void sig_A3_entered(); // declared for the numbering; A3 is never entered
    void sig_A4_entered();
    void sig_A5_entered();
    void sig_A6_entered();
    void sig_A7_entered();

protected:
    void run() override;

private:
    enum class State { A0, A1, A2, A4, A5, A6, A7, Stopped };

    State forget_unit();    // A0
    State report_no_unit(); // A1
    State scan();           // A2
    State read_new_unit(DFU::DeviceItem const& unit);
    State poll();                 // A4
    State download();             // A5
    State upload_and_verify();    // A6
    State wait_out_faulty_unit(); // A7
    State wait_out_host_fault();

    void report_problem(Problem problem, QString const& cause);
    void report_scan_problem(DFU::ScanResult const& scan);
    void report_check(DFU::CheckResult const& check);
    PendingCommand take_command();
    bool take_command_for_current_unit();
    bool drop_pending_command();
    bool begin_transfer();
    void end_transfer();
    bool still_the_current_unit();
    DFU::DeviceItem const* the_one_unit(DFU::ScanResult const& scan) const;
    DFU::ProgressCallback progress_of(Transfer transfer);
    // Waits between scans or polls; false, at once, when a stop is asked for.
    bool pause_unless_stopping(int ms);
    void log_signal(char const* name, bool polling);
    // The pause between two polls of a unit; false, at once, when a stop is asked for.
    bool poll_pause();
};
