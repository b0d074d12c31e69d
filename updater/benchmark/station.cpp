/*
 * Times the headless program serving four emulated units, first in one --parallel run and then in
 * four --once runs with one unit attached in each. It then prints units per hour, the gain, and
 * the sum of the recorded totals. The units are prepared again before the second phase. Each run
 * is a child process given the emulated unit's environment and a private TMPDIR. Any failing run
 * ends the measurement with status 1, before anything is reported.
 */
#include "station.h"

#include "clocks.h"
#include "emulated_unit.h"
#include "support/firmware_images.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

namespace {

constexpr int station_units = 4;
// Each program run gets 300000 ms, five minutes, before it counts as failed.
constexpr int run_timeout_ms = 300000;

void prepare_units(EmulatedUnit& unit) {
    unit.set_units(station_units);
    for (int number = 1; number <= station_units; ++number) {
        unit.set_flash(older_image(), number);
        unit.set_otp(carried_product_otp(), number);
        // Every unit starts attached, holding the older image and the carried product's OTP.
        unit.set_attached(number, true);
    }
}

// Milliseconds the program took, or a negative number when it did not end with status 0.
double timed_run(EmulatedUnit const& unit, QStringList const& args, QString const& tmp) {
    QProcess program;
    QProcessEnvironment env = unit.environment();
    // Temporary files go into the work directory, which QTemporaryDir removes when measure_station
    // returns.
    env.insert(QStringLiteral("TMPDIR"), tmp);
    program.setProcessEnvironment(env);
    // Both output streams go to the null device; only the exit status and the time are used.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(UPDATER_PROGRAM), QStringList{"--headless", "--install"} + args);
    bool const ended = program.waitForFinished(run_timeout_ms);
    double const ms = double(clock.nsecsElapsed()) / 1e6;
    // A timeout, a crash or a nonzero exit code each give -1.
    return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 ? ms
                                                                                            : -1;
}

double sum_of_totals(QString const& record_path) {
    QFile file(record_path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    double total = 0;
    // Each nonempty line is read as one JSON object. A line that does not parse, or that has no
    // seconds.total, adds 0.
    for (QByteArray const& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            total += QJsonDocument::fromJson(line)
                         .object()
                         .value(QStringLiteral("seconds"))
                         .toObject()
                         .value(QStringLiteral("total"))
                         .toDouble();
    // Seconds become milliseconds so the sum can be compared with station_one_by_one_ms.
    return total * 1000.0;
}

int fail(char const* why) {
    std::fprintf(stderr, "benchmark: %s\n", why);
    return 1;
}

} // namespace

int measure_station(Options const& options) {
    EmulatedUnit unit;
    if (options.transfer_delay_ms > 0)
        unit.delay_transfers(options.transfer_delay_ms);
    QTemporaryDir work;
    QString const tmp = work.path();

    prepare_units(unit);
    double const together =
        timed_run(unit, {"--parallel", "--once", "--record", work.filePath("together.jsonl")}, tmp);
    if (together < 0)
        return fail("the --parallel run did not end with every unit done");

    prepare_units(unit);
    QString const one_by_one_record = work.filePath("one_by_one.jsonl");
    double one_by_one = 0;
    for (int number = 1; number <= station_units; ++number) {
        // Only unit number is attached in each run, so every --once run serves one unit. All four
        // runs name the same record file.
        for (int other = 1; other <= station_units; ++other)
            unit.set_attached(other, other == number);
        double const ms = timed_run(unit, {"--once", "--record", one_by_one_record}, tmp);
        if (ms < 0)
            return fail("a one-unit run did not end with its unit done");
        one_by_one += ms;
    }
    double const hour_ms = 3600.0 * 1000.0;
    // Example: four units in 60000 ms give 4 * 3600000 / 60000 = 240 units per hour.
    report("station_parallel_units_per_hour", station_units * hour_ms / together, "units");
    report("station_one_by_one_units_per_hour", station_units * hour_ms / one_by_one, "units");
    // Above 1 when the parallel run beat the four runs put together.
    report("station_parallel_gain", one_by_one / together, "x");
    report("station_one_by_one_ms", one_by_one, "ms");
    // A record file that cannot be opened is reported as -1.
    report("station_recorded_total_ms", sum_of_totals(one_by_one_record), "ms");
    return 0;
}

} // namespace bench
