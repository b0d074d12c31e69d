#pragma once

#include "clocks.h"
#include "emulated_unit.h"
#include "support/running_program.h"

#include <QEventLoop>
#include <QString>

#include <atomic>

#include <pthread.h>

namespace bench {

struct Options {
    int transfer_delay_ms = 0;  // each DFU request of the emulated unit waits this long
    bool log_window = false;    // as the -l option: every message also goes to the log window
    int seconds = 20;           // length of the idle window
    bool unit_attached = false; // idle with a unit offered an upgrade: the worker polls it
};

// The whole program started in this process as main() starts it, its carried dfu-util talking to
// the emulated unit, with the worker's and the flow's events marked on the steady clock.
class Scenario {
public:
    explicit Scenario(Options const& options);
    ~Scenario();
    Scenario(Scenario const&) = delete;
    Scenario& operator=(Scenario const&) = delete;

    // A unit of the carried product running an older revision: the program offers the upgrade.
    void prepare_upgradable_unit();
    bool start(int units);
    // Worker and flow stopped and deleted, as at shutdown but without its fixed 2 s pause,
    // which is not measured.
    void stop();

    // Runs the event loop until finish() is called (from any thread) or the time is up.
    bool wait_for_finish(int timeout_ms);
    void finish();
    void run_for(int ms);

    // The install button is clicked as the worker starts the listing of its next poll: the
    // command then waits the listing and a whole 1000 ms poll pause, the longest wait that
    // pause should cause.
    void click_at_next_poll_listing();
    // The status line naming the prepared unit and its revision.
    QString upgradable_unit_status() const;
    bool worker_seen() const { return worker_known; }
    pthread_t worker_thread() const { return worker; }
    int scans() const { return scan_count; }

    EmulatedUnit unit;
    RunningProgram program; // its helpers only: start-up and shutdown are done here
    Marks marks;

private:
    void mark_worker_signals();
    void mark_flow_signals();

    QEventLoop loop;
    std::atomic<bool> finish_requested{false};
    std::atomic<bool> click_armed{false};
    std::atomic<bool> worker_known{false};
    std::atomic<int> scan_count{0};
    pthread_t worker{};
    bool running = false;
};

// The image that the program carries and writes.
QByteArray carried_image();
// An image of the carried product at an older revision, made by the firmware generator.
QByteArray older_image();
// An OTP area that names the carried product.
QByteArray carried_product_otp();

} // namespace bench
