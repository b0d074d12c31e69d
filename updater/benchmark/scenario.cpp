/*
 * Runs the whole program inside this process so that it can be measured. start() sets up the
 * emulated unit for the process and calls GUI_init, then attaches lambdas to the signals of sm_A
 * and sm_B that stamp named marks. A caller drives the program by running the private loop with
 * wait_for_finish() or run_for(). Signal handlers in other threads end a wait through finish() or
 * fire an armed click. stop() acts only while running is set, and the destructor calls it, so a
 * failed start or a second stop does nothing.
 */
#include "scenario.h"

#include "app/process_objects.h"
#include "app/startup.h"
#include "dfu/simulator.h"
#include "settings/indefinite_article.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/firmware_images.h"

#include <QApplication>
#include <QTimer>

namespace bench {

namespace {

// The older image and the OTP area both use this type, so that the two name the same product.
constexpr int carried_type = 43;

} // namespace

QByteArray older_image() {
    return fixtures::image(carried_type, "B4");
}

QByteArray carried_product_otp() {
    return fixtures::otp_of(carried_type);
}

QByteArray carried_image() {
    return fixtures::carried_image();
}

Scenario::Scenario(Options const& options) {
    // Only a positive delay is passed on; zero or a negative value skips the call.
    if (options.transfer_delay_ms > 0)
        unit.delay_transfers(options.transfer_delay_ms);
    use_log_window = options.log_window;
}

Scenario::~Scenario() {
    stop();
}

void Scenario::prepare_upgradable_unit() {
    unit.set_flash(older_image());
    unit.set_otp(carried_product_otp());
}

bool Scenario::start(int units) {
    // The unit count and the emulation are set up before GUI_init is called.
    unit.set_units(units);
    unit.apply_to_this_process();
    simulator::use = false;
    running = GUI_init();
    // After a failed GUI_init, running stays false: no signals are connected, and stop() and the
    // destructor do nothing.
    if (!running)
        return false;
    mark_worker_signals();
    mark_flow_signals();
    return true;
}

void Scenario::stop() {
    if (!running)
        return;
    running = false;
    // sm_B is stopped first, then sm_A is told to stop and waited for, and only after that are
    // both deleted and their pointers cleared.
    sm_B->stop();
    sm_A->do_stop();
    sm_A->wait();
    delete sm_A;
    sm_A = nullptr;
    delete sm_B;
    sm_B = nullptr;
}

// Direct connections: these run in the worker thread at the moment of the signal. The one on
// every scan does next to nothing after the first, so that it does not add to the idle cost.
void Scenario::mark_worker_signals() {
    QObject::connect(sm_A, &SM_A::sig_scanning, [this] {
        // Only the first scan stamps the mark and stores the thread id; scan_count still rises on
        // every scan.
        if (!worker_known) {
            marks.mark("scan");
            worker = pthread_self();
            worker_known = true; // published after the thread's id is stored
        }
        ++scan_count;
        // exchange reads and clears the flag in one step, so one armed click fires at exactly one
        // scan, however quickly scans follow each other.
        if (click_armed.exchange(false)) {
            marks.mark("poll_listing");
            // The click is queued to the thread of qApp, so click_install runs there and not in
            // the worker. The gap from poll_listing to click is the time that thread took to get
            // to it.
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    marks.mark("click");
                    program.click_install();
                },
                Qt::QueuedConnection);
        }
    });
    QObject::connect(sm_A, &SM_A::sig_readingInfo,
                     [this] { marks.mark(marks.has("downloaded") ? "found_again" : "found"); });
    QObject::connect(sm_A, &SM_A::sig_DevConn,
                     [this] { marks.mark(marks.has("downloaded") ? "read_again" : "read"); });
    QObject::connect(sm_A, &SM_A::sig_FwDownloading, [this] { marks.mark("downloading"); });
    QObject::connect(sm_A, &SM_A::sig_FwDownloaded, [this] { marks.mark("downloaded"); });
    QObject::connect(sm_A, &SM_A::sig_FwUploading, [this] { marks.mark("uploading"); });
    QObject::connect(sm_A, &SM_A::sig_FwUploadedMatches, [this] { marks.mark("matched"); });
}

// Connected after the window's wiring, so these run after the window has been updated.
void Scenario::mark_flow_signals() {
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, [this] { marks.mark("offered"); });
    QObject::connect(sm_B, &SM_B::sig_FwMatches, [this] { marks.mark("done"); });
}

bool Scenario::wait_for_finish(int timeout_ms) {
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timed_out = false;
    // The deadline timer lives on this stack, so it cannot fire after the wait has returned.
    QObject::connect(&deadline, &QTimer::timeout, [this, &timed_out] {
        timed_out = true;
        loop.quit();
    });
    deadline.start(timeout_ms);
    // If finish() ran before this call, the loop is not entered at all. The flag is then cleared
    // so that the next wait starts fresh.
    if (!finish_requested)
        loop.exec();
    finish_requested = false;
    // False only when the deadline fired; a finish() that came before the call returns true at
    // once.
    return !timed_out;
}

void Scenario::finish() {
    finish_requested = true;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            // The quit is queued to the GUI thread and applied only to a loop that is running when
            // the call arrives.
            if (loop.isRunning())
                loop.quit();
        },
        Qt::QueuedConnection);
}

void Scenario::run_for(int ms) {
    // PreciseTimer asks Qt for millisecond accuracy instead of the coarse timer's few-percent
    // slack.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, [this] { loop.quit(); });
    loop.exec();
}

void Scenario::click_at_next_poll_listing() {
    // This only sets the flag; the worker's next sig_scanning uses it up.
    click_armed = true;
}

QString Scenario::upgradable_unit_status() const {
    // The status_devRev text, filled with the article form of the unit's name and the revision
    // "B4", which is the one older_image uses.
    return RunningProgram::text("status_devRev").arg(Settings::with_indefinite_article("R7"), "B4");
}

} // namespace bench
