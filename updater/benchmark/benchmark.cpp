// The benchmark: one measurement per process, since the program's start-up runs once per process.
// The whole program runs here as main() runs it (window offscreen, flow, worker thread), its
// carried dfu-util talking to the emulated unit. Results are "name value unit" lines on standard
// output; scripts/benchmark runs each measurement several times and tabulates the medians.

#include "clocks.h"
#include "measurements.h"
#include "station.h"
#include "timed_application.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Printed to standard error with exit status 2 whenever the measurement name or an option is not
// accepted, by main and by run alike.
char const usage[] =
    "usage: updater_benchmark MEASUREMENT [--slow MS] [--log-window] [--seconds N] [--unit]\n"
    "  startup    process start to the window shown, and to the worker's first scan\n"
    "  detection  unit attached to the status line naming it\n"
    "  command    install click to the download starting\n"
    "  upgrade    install click to \"Done\", with its phases, and the peak resident memory\n"
    "  bar        the bar against the bytes written, with a larger image (use with --slow)\n"
    "  stall      the GUI thread's longest event-loop gap from attach to \"Done\"\n"
    "  station    four units headless: all at once against one after another (use --slow)\n"
    "  idle       CPU time per minute while waiting (--log-window: and the log's growth)\n"
    "  baseline   the same dfu-util commands run back to back by a plain shell\n"
    "  spawn      diagnostic: a listing started by QProcess against posix_spawn\n"
    "  --slow MS      every DFU request of the emulated unit waits MS milliseconds\n"
    "  --log-window   as the program's -l option\n"
    "  --seconds N    length of the idle window (default 20)\n"
    "  --unit         idle with a unit attached and offered an upgrade (the worker polls it)\n";

// Checked before any Qt object exists, so a mistyped measurement fails without starting the
// application.
bool is_measurement(std::string const& name) {
    for (char const* known : {"startup", "detection", "command", "upgrade", "bar", "stall",
                              "station", "idle", "baseline", "spawn"})
        if (name == known)
            return true;
    return false;
}

// A whole non-negative decimal number, nothing else.
bool read_count(char const* text, int& value) {
    // strtol stops at the first non-digit: end == text rejects an empty or non-numeric string,
    // *end != '\0' rejects trailing text such as "12ms", and "-5" reads as -5 and fails the sign
    // test. The upper bound keeps int(read) in range.
    char* end = nullptr;
    long const read = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || read < 0 || read > 1000000)
        return false;
    value = int(read);
    return true;
}

// Options start at argv[2] because argv[1] is the measurement. An option that needs a value but
// comes last has has_value false, so it falls to the final else and fails like any unknown word. A
// repeated option overwrites the earlier value.
bool parse_options(int argc, char** argv, bench::Options& options) {
    for (int i = 2; i < argc; ++i) {
        std::string const option = argv[i];
        bool const has_value = i + 1 < argc;
        if (option == "--slow" && has_value) {
            if (!read_count(argv[++i], options.transfer_delay_ms))
                return false;
        } else if (option == "--seconds" && has_value) {
            // A zero length is refused, so the idle window always has a length to divide by.
            if (!read_count(argv[++i], options.seconds) || options.seconds == 0)
                return false;
        } else if (option == "--log-window")
            options.log_window = true;
        else if (option == "--unit")
            options.unit_attached = true;
        else
            return false;
    }
    return true;
}

// The returned value becomes the process's exit status: 0 when the measurement succeeded, 1 from
// fail(), 2 for usage. Only startup needs the launch moment.
int run(std::string const& measurement, bench::ProcessStart const& launched,
        bench::Options const& options) {
    if (measurement == "startup")
        return bench::measure_startup(launched, options);
    if (measurement == "detection")
        return bench::measure_detection(options);
    if (measurement == "command")
        return bench::measure_command(options);
    if (measurement == "upgrade")
        return bench::measure_upgrade(options);
    if (measurement == "bar")
        return bench::measure_bar(options);
    if (measurement == "station")
        return bench::measure_station(options);
    if (measurement == "stall")
        return bench::measure_stall(options);
    if (measurement == "idle")
        return bench::measure_idle(options);
    if (measurement == "baseline")
        return bench::measure_baseline(options);
    if (measurement == "spawn")
        return bench::measure_spawn(options);
    // Reached only by a name that is_measurement accepts but that has no branch above.
    std::fputs(usage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bench::ProcessStart const launched = bench::process_start(); // first, before Qt starts
    bench::Options options;
    // argc < 2 is tested first, so argv[1] is read only when it exists.
    if (argc < 2 || !is_measurement(argv[1]) || !parse_options(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    // QApplication takes options of its own: it must not see the benchmark's arguments.
    int program_argc = 1;
    // QApplication takes argc by reference and would strip its own options from argv. With
    // program_argc at 1 it sees only argv[0], and argv[1] stays intact for run. The application
    // must exist before run, because the measurements reach it through qApp, and it lives until
    // main returns.
    bench::TimedApplication app(program_argc, argv);
    return run(argv[1], launched, options);
}
