/*
 * Implements each measurement by building a Scenario around the emulated unit and starting the
 * program with zero or one unit attached. It then hooks the state machines' signals to mark
 * moments or to end the wait, and prints results from the marks and clocks. Lambdas connected to
 * sm_A and sm_B call Scenario::finish, and wait_for_finish runs until then or a timeout. Results
 * go to standard output as "name value unit" lines and diagnostics to standard error. A failure
 * prints its reason and returns 1, success returns 0.
 */
#include "measurements.h"

#include "app/process_objects.h"
#include "dfu/dfu_util.h"
#include "exec_watch.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "presentation/screen.h"
#include "spawn_cost.h"
#include "stall_meter.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/bar_trace.h"
#include "support/firmware_images.h"
#include "timed_application.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

namespace {

// Upper bound in milliseconds for any whole wait on the flow: 120 s.
constexpr int flow_timeout_ms = 120000;
// Scans of the worker's that must pass before detection attaches the unit, so start-up's first
// listings are over.
constexpr int idle_passes_before_attach = 3;
// Compared with the progress bar's format to confirm that the upgrade ended in the finished state.
QString const done_text = QStringLiteral("Done. Disconnect USB cable.");

// Every measurement's failure path returns this 1 as the process's exit status.
int fail(char const* why) {
    std::fprintf(stderr, "benchmark: %s\n", why);
    return 1;
}

// Marks the moment the main window has been exposed, painted and flushed: the expose event is
// seen on its way in, and a call queued behind it runs once it has been handled. The window
// system's events are delivered from the event loop, so this comes after start-up has returned.
class WindowShownWatch : public QObject {
public:
    WindowShownWatch(Marks& marks, std::function<void()> on_shown)
        : marks(marks), on_shown(std::move(on_shown)) {}

protected:
    // Only an Expose of the main window's native window counts, and only while it reports
    // isExposed, because an expose event is also delivered when a window stops being visible.
    // Returning false lets the event go on to the window, so painting happens as usual before the
    // queued call runs.
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool const main_window_exposed = event->type() == QEvent::Expose && mainWindow &&
                                         watched == mainWindow->windowHandle() &&
                                         mainWindow->windowHandle()->isExposed();
        // The has() test makes the first exposure the only one that queues a call, so window_shown
        // and on_shown happen once.
        if (main_window_exposed && !marks.has("window_exposed")) {
            marks.mark("window_exposed");
            QMetaObject::invokeMethod(
                this,
                [this] {
                    marks.mark("window_shown");
                    on_shown();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    Marks& marks;
    std::function<void()> on_shown;
};

// The flag lives in a shared_ptr because the lambda is copied into the connection and outlives
// this function. Only the first offer schedules a click at the next poll listing; later offers
// just set the flag again.
void click_when_first_offered(Scenario& scenario) {
    auto const armed = std::make_shared<bool>(false);
    QObject::connect(sm_B, &SM_B::sig_UpgradePossible, [&scenario, armed] {
        if (!*armed)
            scenario.click_at_next_poll_listing();
        *armed = true;
    });
}

// Scales an amount to one minute; for example 150 ms of CPU over 30000 ms elapsed gives 300
// ms/min.
double per_minute(double amount, double elapsed_ms) {
    return amount * 60000.0 / elapsed_ms;
}

// Takes the vector by value so sorting leaves the caller's copy alone. With an even count it
// averages the two middle values, so {1, 3, 5, 7} gives 4. An empty set gives 0.
double median_of(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The name of the last mark at or before a moment: where in the flow a gap ended.
QString phase_at(Marks const& marks, TimePoint moment) {
    static char const* const names[] = {"attached",   "found",       "read",       "offered",
                                        "click",      "downloading", "downloaded", "found_again",
                                        "read_again", "uploading",   "matched",    "done"};
    QString phase = QStringLiteral("before attach");
    TimePoint latest{};
    for (char const* name : names) {
        auto const at = marks.at(name);
        if (at && *at <= moment && *at >= latest) {
            latest = *at;
            phase = QString::fromLatin1(name);
        }
    }
    return phase;
}

} // namespace

int measure_startup(ProcessStart const& launched, Options const& options) {
    TimePoint const harness_begin = Clock::now();
    Scenario scenario(options);
    // Building the Scenario is the benchmark's own work, so its duration is subtracted from every
    // span measured from launch.
    double const harness_ms = ms_between(harness_begin, Clock::now());
    // Called both by the window watch and by the first scan signal; whichever comes second ends
    // the wait.
    auto const finish_when_both = [&scenario] {
        if (scenario.marks.has("window_shown") && scenario.marks.has("scan"))
            scenario.finish();
    };
    WindowShownWatch watch(scenario.marks, finish_when_both);
    qApp->installEventFilter(&watch);
    TimePoint const init_begin = Clock::now();
    // init_begin to init_returned covers only the program's start-up call; the window is exposed
    // later, from the event loop.
    if (!scenario.start(0))
        return fail("start-up failed");
    scenario.marks.mark("init_returned");
    QObject::connect(sm_A, &SM_A::sig_scanning, qApp, finish_when_both); // queued to this thread
    if (!scenario.wait_for_finish(10000))
        return fail("no window or no scan within 10 s");
    qApp->removeEventFilter(&watch);

    // The marks read here exist because the wait succeeds only after window_shown and scan.
    // window_exposed is marked before window_shown is queued.
    auto const since_launch = [&](char const* name) {
        return ms_between(launched.at, *scenario.marks.at(name)) - harness_ms;
    };
    std::fprintf(stderr, "benchmark: process start from %s\n",
                 launched.precise ? "the launching shell (precise)"
                                  : "/proc/self/stat (10 ms resolution)");
    report("startup_gui_init_ms", ms_between(init_begin, *scenario.marks.at("init_returned")),
           "ms");
    report("startup_window_exposed_ms", since_launch("window_exposed"), "ms");
    report("startup_window_ms", since_launch("window_shown"), "ms");
    report("startup_first_scan_ms", since_launch("scan"), "ms");
    report("startup_harness_excluded_ms", harness_ms, "ms");
    return 0;
}

int measure_detection(Options const& options) {
    Scenario scenario(options);
    scenario.prepare_upgradable_unit();
    if (!scenario.start(0))
        return fail("start-up failed");
    // Attached as the worker has just reported no unit and is about to pause: the unit waits a
    // whole 500 ms rescan pause and one listing, the longest wait that pause should cause.
    std::atomic<bool> attached{false};
    // exchange makes exactly one call attach the unit, and only once at least the given number of
    // scans have passed.
    QObject::connect(sm_A, &SM_A::sig_NoDevConn, [&scenario, &attached] {
        if (scenario.scans() < idle_passes_before_attach || attached.exchange(true))
            return;
        scenario.unit.set_units(1);
        scenario.marks.mark("attached");
    });
    // Computed once before the flow starts; the lambda compares each status against this copy.
    QString const expected = scenario.upgradable_unit_status();
    QObject::connect(sm_B, &SM_B::sig_DifferingRevision, [&scenario, expected] {
        // The signal alone does not end the measure: the status line must already show the
        // expected text.
        if (scenario.program.status() == expected) {
            scenario.marks.mark("named");
            scenario.finish();
        }
    });
    if (!scenario.wait_for_finish(flow_timeout_ms))
        return fail("the unit was not named in time");
    scenario.marks.report_span("detection_noticed_ms", "attached", "found");
    scenario.marks.report_span("detection_read_ms", "found", "named");
    scenario.marks.report_span("detection_ms", "attached", "named");
    return 0;
}

int measure_command(Options const& options) {
    Scenario scenario(options);
    scenario.prepare_upgradable_unit();
    if (!scenario.start(1))
        return fail("start-up failed");
    // Made after start-up, so it records the opens of the dfu-util file from this moment on.
    ExecWatch const execs(DFU::dfu_util::full_path());
    click_when_first_offered(scenario);
    QObject::connect(sm_A, &SM_A::sig_FwDownloading, [&scenario] { scenario.finish(); });
    if (!scenario.wait_for_finish(flow_timeout_ms))
        return fail("the download did not start in time");
    scenario.run_for(300); // lets the watch see the download's exec
    Marks& marks = scenario.marks;
    marks.report_span("command_click_delay_ms", "poll_listing", "click");
    marks.report_span("command_ms", "click", "downloading");
    // The first open at or after the downloading mark is taken as the download's exec, and its
    // span is counted from the click.
    if (auto const exec = execs.first_open_after(*marks.at("downloading")))
        report("command_exec_ms", ms_between(*marks.at("click"), *exec), "ms");
    else
        std::fprintf(stderr, "benchmark: the download's exec was not seen\n");
    return 0;
}

namespace {

int log_characters() {
    return logWindow->dialog->text_browser->document()->characterCount();
}

// Success needs both the finished text on the bar and the flash's leading bytes equal to the
// carried image. Only the image's length is compared, since the flash may hold more.
bool run_whole_upgrade(Scenario& scenario) {
    click_when_first_offered(scenario);
    QObject::connect(sm_B, &SM_B::sig_FwMatches, [&scenario] { scenario.finish(); });
    if (!scenario.wait_for_finish(flow_timeout_ms))
        return false;
    bool const shown_done = mainWindow->progress_bar->format() == done_text;
    QByteArray const written = carried_image();
    return shown_done && scenario.unit.flash().left(written.size()) == written;
}

} // namespace

int measure_upgrade(Options const& options) {
    Scenario scenario(options);
    scenario.prepare_upgradable_unit();
    if (!scenario.start(1))
        return fail("start-up failed");
    // Taken after start-up, so the characters counted cover the upgrade alone.
    int const log_before = log_characters();
    if (!run_whole_upgrade(scenario))
        return fail("the upgrade did not end in \"Done\" with the image written");
    if (options.log_window)
        report("log_characters_per_upgrade", log_characters() - log_before, "chars");
    Marks const& marks = scenario.marks;
    // The phase spans chain click, downloading, downloaded, found_again, read_again, uploading,
    // matched and done, so the seven spans from upgrade_command_wait_ms to upgrade_shown_ms add up
    // to upgrade_ms when every mark exists.
    marks.report_span("upgrade_ms", "click", "done");
    marks.report_span("upgrade_command_wait_ms", "click", "downloading");
    marks.report_span("upgrade_download_ms", "downloading", "downloaded");
    marks.report_span("upgrade_restart_ms", "downloaded", "found_again");
    marks.report_span("upgrade_reread_ms", "found_again", "read_again");
    marks.report_span("upgrade_verify_wait_ms", "read_again", "uploading");
    marks.report_span("upgrade_read_back_ms", "uploading", "matched");
    marks.report_span("upgrade_shown_ms", "matched", "done");
    marks.report_span("upgrade_write_end_to_check_ms", "downloaded", "uploading");
    // VmHWM is the peak over the whole process life, start-up included.
    report("peak_rss_mib", double(peak_resident_kib()) / 1024.0, "MiB");
    return 0;
}

// The bar against the slowed unit, with an image of a real firmware's size: how far the bar is
// from the bytes the unit has written at the worst of its samples, and when it shows 100 %
// against the end of dfu-util's write (negative: before it).
int measure_bar(Options const& options) {
    // 75 * 2048 = 153600 bytes, larger than the carried image that the other measurements write.
    constexpr int image_bytes = 75 * 2048;
    fixtures::ImageFiles const image = fixtures::carried_product_image_of_size(image_bytes);
    Scenario scenario(options);
    scenario.prepare_upgradable_unit();
    if (!scenario.start(1))
        return fail("start-up failed");
    // The larger image is carried after start-up, in place of the one the program started with.
    if (!scenario.program.carry(image.bin, image.dfu))
        return fail("cannot carry the larger image");
    EmulatedUnit const& unit = scenario.unit;
    // The trace samples the bar while its text is the writing phase's, and compares it with the
    // unit's bytes written out of image_bytes. It records the worst gap, the sample count, when
    // the bar first read full, and whether it ever went back.
    BarTrace const trace(
        mainWindow->progress_bar, Presentation::bar_text(Presentation::Phase::writing),
        [&unit] { return bytes_written(unit.events()); }, image_bytes);
    click_when_first_offered(scenario);
    QObject::connect(sm_B, &SM_B::sig_FwMatches, [&scenario] { scenario.finish(); });
    if (!scenario.wait_for_finish(flow_timeout_ms))
        return fail("the upgrade did not end in time");
    // Checks that exactly the larger image's bytes were flashed, so a run that wrote the small
    // image cannot pass.
    if (scenario.unit.flash().left(image_bytes) != image.bin)
        return fail("the larger image was not written");
    auto const written = scenario.marks.at("downloaded");
    if (!trace.full_at || !written || trace.went_back)
        return fail("the bar did not reach 100 % without going back");
    report("bar_worst_gap_points", trace.worst_gap, "points");
    report("bar_samples", trace.samples, "count");
    report("bar_full_after_write_end_ms", ms_between(*written, *trace.full_at), "ms");
    return 0;
}

namespace {

// Length of the quiet control window: 3000 ms with no unit attached.
constexpr int quiet_control_ms = 3000;

void describe_gap(char const* kind, StallMeter::Gap const& gap, Marks const& marks) {
    // Without an attach mark, as in the quiet control, value_or makes the offset after attach 0.
    // The gap's end is also printed in seconds on the steady clock.
    TimePoint const attached = marks.at("attached").value_or(gap.end);
    std::fprintf(stderr,
                 "benchmark: %s: gap %.1f ms (%.1f on a core, %.1f waiting for one) "
                 "ending %.0f ms after attach (monotonic %.6f s), after %s\n",
                 kind, gap.ms, gap.cpu_ms, gap.run_wait_ms, ms_between(attached, gap.end),
                 std::chrono::duration<double>(gap.end.time_since_epoch()).count(),
                 qPrintable(phase_at(marks, gap.end)));
}

// For example "gui" and "longest_gap_ms" give "gui_longest_gap_ms".
QByteArray result_name(char const* prefix, char const* what) {
    return QByteArray(prefix) + '_' + what;
}

// The static_cast holds because main constructs a TimedApplication as the program's application
// object.
TimedApplication& timed_application() {
    return *static_cast<TimedApplication*>(qApp);
}

void describe_delivery(TimedApplication::Delivery const& delivery, Marks const& marks) {
    std::fprintf(stderr,
                 "benchmark: longest event: %.1f ms (%.1f on a core, %ld page faults), event "
                 "type %d to %s, ending at monotonic %.6f s, after %s\n",
                 delivery.ms, delivery.cpu_ms, delivery.page_faults, delivery.type,
                 delivery.receiver.constData(),
                 std::chrono::duration<double>(delivery.end.time_since_epoch()).count(),
                 qPrintable(phase_at(marks, delivery.end)));
}

// Prints 0 when no delivery was timed, so the line is always present for the script's table.
void report_deliveries(char const* prefix, TimedApplication const& application) {
    auto const longest = application.longest(1);
    report(result_name(prefix, "longest_event_ms"), longest.empty() ? 0 : longest.front().ms, "ms");
    report(result_name(prefix, "longest_event_cpu_ms"),
           longest.empty() ? 0 : longest.front().cpu_ms, "ms");
}

void report_gaps(char const* prefix, StallMeter const& meter) {
    auto const gaps = meter.longest_gaps(1);
    auto const stalls = meter.longest_stalls(1);
    auto const busiest = meter.busiest(1);
    report(result_name(prefix, "longest_gap_ms"), gaps.empty() ? 0 : gaps.front().ms, "ms");
    report(result_name(prefix, "longest_stall_ms"), stalls.empty() ? 0 : stalls.front().stall_ms(),
           "ms");
    report(result_name(prefix, "longest_busy_ms"), busiest.empty() ? 0 : busiest.front().cpu_ms,
           "ms");
    report(result_name(prefix, "stalls_over_50ms"), meter.stalls_over(50), "count");
    // The gap threshold adds the meter's period to the 50 ms used for stalls.
    report(result_name(prefix, "gaps_over_55ms"), meter.gaps_over(50 + StallMeter::period_ms),
           "count");
}

} // namespace

// First a quiet control (no unit, the worker rescanning): the gaps that the machine itself
// causes. Then the whole upgrade, from attaching the unit to "Done".
int measure_stall(Options const& options) {
    Scenario scenario(options);
    scenario.prepare_upgradable_unit();
    if (!scenario.start(0))
        return fail("start-up failed");
    // The meter starts only after a second, so start-up's own work stays out of the quiet control.
    scenario.run_for(1000); // start-up done, the worker rescanning
    StallMeter meter;
    TimedApplication& application = timed_application();
    meter.start();
    application.start_timing();
    scenario.run_for(quiet_control_ms);
    application.stop_timing();
    meter.stop();
    report_gaps("gui_quiet", meter);
    report_deliveries("gui_quiet", application);

    // Steal is read across the upgrade window only, to show whether the hypervisor took CPU time
    // during it.
    double const steal_before = machine_steal_ms();
    meter.start();
    application.start_timing();
    // The unit is attached and marked with timing already running, so the measured window starts
    // at the attach.
    scenario.unit.set_units(1);
    scenario.marks.mark("attached");
    bool const upgraded = run_whole_upgrade(scenario);
    application.stop_timing();
    meter.stop();
    if (!upgraded)
        return fail("the upgrade did not end in \"Done\" with the image written");
    // The details go to standard error, while report_gaps and report_deliveries put the result
    // lines on standard output.
    for (TimedApplication::Delivery const& delivery : application.longest(5))
        describe_delivery(delivery, scenario.marks);
    for (StallMeter::Gap const& gap : meter.longest_gaps(3))
        describe_gap("longest gap", gap, scenario.marks);
    for (StallMeter::Gap const& gap : meter.longest_stalls(3))
        describe_gap("longest stall", gap, scenario.marks);
    for (StallMeter::Gap const& gap : meter.busiest(3))
        describe_gap("busiest", gap, scenario.marks);
    report_gaps("gui", meter);
    report_deliveries("gui", application);
    report("machine_steal_ms", machine_steal_ms() - steal_before, "ms");
    report("gui_ticks", meter.ticks(), "count");
    return 0;
}

namespace {

// The default member initialisers read the clocks when the sample is constructed, so those
// readings are taken close together. idle_sample fills in the rest.
struct IdleSample {
    TimePoint at = Clock::now();
    double process_ms = process_cpu_ms();
    double gui_ms = thread_cpu_ms();
    double children_ms = reaped_children_cpu_ms();
    double worker_ms = 0;
    int scans = 0;
    int log_characters = 0;
    int log_paragraphs = 0;
    long resident = resident_kib();
};

IdleSample idle_sample(Scenario const& scenario) {
    IdleSample sample;
    // The worker's clock is read through its pthread handle; it is -1 when the clock cannot be
    // obtained.
    sample.worker_ms = thread_cpu_ms(scenario.worker_thread());
    sample.scans = scenario.scans();
    QTextDocument const* log = logWindow->dialog->text_browser->document();
    sample.log_characters = log->characterCount();
    sample.log_paragraphs = log->blockCount();
    return sample;
}

// The paragraphs added to the log list since the given count, a few of them to the error stream.
void show_log_growth(int from_paragraph) {
    QTextDocument const* log = logWindow->dialog->text_browser->document();
    int shown = 0;
    for (QTextBlock block = log->findBlockByNumber(from_paragraph); block.isValid() && shown < 8;
         block = block.next(), ++shown)
        std::fprintf(stderr, "benchmark: log grew by: %s\n", qPrintable(block.text()));
}

} // namespace

int measure_idle(Options const& options) {
    Scenario scenario(options);
    if (options.unit_attached)
        scenario.prepare_upgradable_unit();
    if (!scenario.start(options.unit_attached ? 1 : 0))
        return fail("start-up failed");
    // The window starts only after 3000 ms, so start-up's work is excluded.
    scenario.run_for(3000); // start-up's own work done, the worker in its rescan or poll rhythm
    if (!scenario.worker_seen())
        return fail("the worker did not scan");
    if (options.unit_attached && !scenario.marks.has("offered"))
        return fail("the unit was not offered an upgrade");
    IdleSample const before = idle_sample(scenario);
    scenario.run_for(options.seconds * 1000);
    IdleSample const after = idle_sample(scenario);

    double const elapsed = ms_between(before.at, after.at);
    double const process = per_minute(after.process_ms - before.process_ms, elapsed);
    report("idle_seconds", elapsed / 1000.0, "s");
    report("idle_process_cpu", process, "ms/min");
    // ms of CPU per 60000 ms, times 100 %, is a division by 600; for example 1200 ms/min is 2 % of
    // one core.
    report("idle_process_core", process / 600.0, "%");
    report("idle_worker_cpu", per_minute(after.worker_ms - before.worker_ms, elapsed), "ms/min");
    report("idle_gui_cpu", per_minute(after.gui_ms - before.gui_ms, elapsed), "ms/min");
    report("idle_children_cpu", per_minute(after.children_ms - before.children_ms, elapsed),
           "ms/min");
    report("idle_scans", per_minute(after.scans - before.scans, elapsed), "1/min");
    if (!options.log_window)
        return 0;
    // Elapsed milliseconds are turned into hours; for example 20 s is about 0.00556 h, so 100 new
    // characters become about 18000 chars/h.
    double const hours = elapsed / 3.6e6;
    report("log_characters", after.log_characters, "chars");
    report("log_characters_per_hour", (after.log_characters - before.log_characters) / hours,
           "chars/h");
    report("log_paragraphs_per_hour", (after.log_paragraphs - before.log_paragraphs) / hours,
           "lines/h");
    report("idle_rss_growth_per_hour", double(after.resident - before.resident) / 1024.0 / hours,
           "MiB/h");
    show_log_growth(before.log_paragraphs);
    return 0;
}

namespace {

struct ScriptRun {
    bool ok = false;
    std::vector<std::pair<QString, double>> steps; // name, milliseconds
};

// The script prints "name value" lines with each value in microseconds, converted here to
// milliseconds, and lines with another field count are skipped. A timeout returns ok false with no
// steps; otherwise ok needs a normal exit with code 0. The script's error stream goes straight to
// this process's.
ScriptRun run_plain_script(EmulatedUnit const& unit, QString const& mode, QString const& image,
                           QString const& work) {
    QProcessEnvironment environment = unit.environment();
    environment.insert(QStringLiteral("DFU_UTIL"), QStringLiteral(CARRIED_DFU_UTIL));
    environment.insert(QStringLiteral("IMAGE"), image);
    environment.insert(QStringLiteral("WORK"), work);
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("bash"), {QStringLiteral(PLAIN_UPGRADE_SCRIPT), mode});
    ScriptRun run;
    if (!shell.waitForFinished(flow_timeout_ms))
        return run;
    for (QByteArray const& line : shell.readAllStandardOutput().split('\n')) {
        QList<QByteArray> const fields = line.split(' ');
        if (fields.size() == 2)
            run.steps.emplace_back(QString::fromLatin1(fields[0]), fields[1].toDouble() / 1e3);
    }
    run.ok = shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
    return run;
}

// An empty name sums every step, giving the total command time.
double total_of(ScriptRun const& run, QString const& name = QString()) {
    double total = 0;
    for (auto const& [step, ms] : run.steps)
        if (name.isEmpty() || step == name)
            total += ms;
    return total;
}

int count_of(ScriptRun const& run, QString const& name) {
    return int(std::count_if(run.steps.begin(), run.steps.end(),
                             [&name](auto const& step) { return step.first == name; }));
}

// Takes every step's time, whatever its name.
double median_listing(ScriptRun const& run) {
    std::vector<double> listings;
    for (auto const& [step, ms] : run.steps)
        listings.push_back(ms);
    return median_of(listings);
}

bool write_file(QString const& path, QByteArray const& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The worker's fixed pauses on the path from the click to "Done": a click and the check act at
// once, and only the rescans while the unit restarts pause, at the restart's pace.
int measure_baseline(Options const& options) {
    // The plain script runs commands back to back, so a pause of this length per rescan listing is
    // added to compare with the worker's rhythm; for example 4 rescans add 400 ms.
    constexpr double restart_rescan_pause_ms = 100;
    EmulatedUnit unit;
    if (options.transfer_delay_ms > 0)
        unit.delay_transfers(options.transfer_delay_ms);
    unit.set_flash(older_image());
    unit.set_otp(carried_product_otp());
    QTemporaryDir work;
    QString const image = work.filePath(QStringLiteral("firmware.bin"));
    if (!write_file(image, carried_image()))
        return fail("cannot write the image");

    ScriptRun const upgrade = run_plain_script(unit, QStringLiteral("upgrade"), image, work.path());
    if (!upgrade.ok)
        return fail("the plain upgrade failed");
    ScriptRun const with_unit =
        run_plain_script(unit, QStringLiteral("listings"), image, work.path());
    // The two earlier runs see one unit; with none attached the last run gives the no-unit listing
    // time.
    unit.set_units(0);
    ScriptRun const without_unit =
        run_plain_script(unit, QStringLiteral("listings"), image, work.path());

    int const rescans = count_of(upgrade, QStringLiteral("rescan_listing"));
    double const commands = total_of(upgrade);
    double const pauses = rescans * restart_rescan_pause_ms;
    for (char const* step : {"poll_listing", "confirm_listing", "download", "rescan_listing",
                             "read_otp", "read_fw_info", "read_back", "compare"})
        report(qPrintable(QStringLiteral("baseline_%1_ms").arg(step)),
               total_of(upgrade, QString::fromLatin1(step)), "ms");
    report("baseline_rescans", rescans, "count");
    report("baseline_commands_ms", commands, "ms");
    report("baseline_pauses_ms", pauses, "ms");
    report("baseline_upgrade_ms", commands + pauses, "ms");
    report("baseline_listing_one_unit_ms", median_listing(with_unit), "ms");
    report("baseline_listing_no_unit_ms", median_listing(without_unit), "ms");
    return 0;
}

int measure_spawn(Options const& options) {
    constexpr int runs = 40;
    Scenario scenario(options);
    if (!scenario.start(0))
        return fail("start-up failed");
    scenario.run_for(2000); // the process as it is once running
    // The worker is stopped after 2000 ms of running, so the comparison sees the process as it is
    // in use but without its listings.
    scenario.stop();        // the worker's own listings would disturb the comparison
    QString const program = DFU::dfu_util::full_path();
    QStringList const args{"-d", "0483", "-l"};
    std::vector<double> qprocess_cpu, qprocess_wall, spawn_cpu, spawn_wall;
    // Each run starts one listing each way, one after the other, so any drift of the machine
    // during the loop reaches both methods alike. The vectors are read only after wait() has
    // returned, once the thread has finished.
    QThread* starter = QThread::create([&] {
        for (int i = 0; i < runs; ++i) {
            SpawnCost const by_qprocess = run_with_qprocess(program, args);
            SpawnCost const by_spawn = run_with_posix_spawn(program, args);
            qprocess_cpu.push_back(by_qprocess.cpu_ms);
            qprocess_wall.push_back(by_qprocess.wall_ms);
            spawn_cpu.push_back(by_spawn.cpu_ms);
            spawn_wall.push_back(by_spawn.wall_ms);
        }
    });
    starter->start();
    starter->wait();
    delete starter;
    report("spawn_qprocess_cpu_ms", median_of(qprocess_cpu), "ms");
    report("spawn_qprocess_wall_ms", median_of(qprocess_wall), "ms");
    report("spawn_posix_spawn_cpu_ms", median_of(spawn_cpu), "ms");
    report("spawn_posix_spawn_wall_ms", median_of(spawn_wall), "ms");
    // Resident memory at the end, with the process at its running size.
    report("spawn_resident_mib", double(resident_kib()) / 1024.0, "MiB");
    return 0;
}

} // namespace bench
