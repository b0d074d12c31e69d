#pragma once

#include "dfu/device_info.h"

#include <QMutex>
#include <QString>
#include <QThread>

// The device worker: the only place that touches the unit. Its run() loops for the life of the
// program through the states A0 to A7: scan for one DFU unit, read a new unit once, poll it while
// it stays, and take the GUI's commands (write the image, read it back and compare), reporting
// every step by a signal.
//
// Pending commands belong to the unit that was current when they were set. A command is dropped
// whenever the worker forgets its unit (A0) and when it reads a new unit (before and after the
// read), so that a click made for one unit never writes to another that nobody has judged. A
// dropped UploadAndVerify is reported as sig_FwUploadedDiffers: a verification that did not
// happen did not succeed, and the flow waits for its outcome. For the same reason a command is
// carried out only after a fresh scan still shows the unit it was given for: dfu-util writes to
// whatever single unit is attached, and the last poll may be a second old.
class SM_A : public QThread {
    Q_OBJECT

public:
    enum Command { None = 0, Download = 1, UploadAndVerify = 2 };

    SM_A(QString desired_dfu_path, QString desired_bin_path, QString uploaded_bin_path,
         QObject* parent);
    ~SM_A() override;

    void set_command(Command c);
    Command get_command();
    void do_stop();
    bool is_stopping();

    void enable_debug_output();

    // Written by the worker thread only; read by the flow while it handles sig_DevConn.
    DFU::DeviceInfo device_info;
    QString const desired_dfu_path;
    QString const desired_bin_path;
    QString const uploaded_bin_path;
    QString current_serial;

private:
    Command command = None; // guarded by mutex

public:
    int rescan_delay_ms = 200;
    int poll_interval_ms = 200;

private:
    bool stop_requested = false; // guarded by mutex
    QMutex mutex;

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

    State forget_unit();        // A0
    State report_no_unit();     // A1
    State scan();               // A2
    State read_new_unit(DFU::DeviceItem const& unit);
    State poll();               // A4
    State download();           // A5
    State upload_and_verify();  // A6
    State wait_out_faulty_unit(); // A7

    Command take_command();
    void drop_pending_command();
    bool still_the_current_unit();
};
