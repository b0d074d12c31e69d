#include "command_watch.h"

#include "abort_request.h"

namespace DFU {

namespace {

using Clock = std::chrono::steady_clock;

// Short enough that an abort is seen at once; no event loop runs in the worker thread, so the
// bounds are looked at between slices; output ends a slice early, so that it is passed on as it
// comes.
constexpr std::chrono::milliseconds slice{50};

// Reading as we go keeps a chatty child from blocking on a full pipe. True when anything came.
bool collect(OwnGroupProcess& process, WatchedRun& run, OutputSink const& on_output) {
    QByteArray const output = process.take_output();
    QByteArray const errors = process.take_errors();
    if (on_output && !output.isEmpty())
        on_output(output);
    run.output += output;
    run.errors += errors;
    return !output.isEmpty() || !errors.isEmpty();
}

WatchedRun::Ending wait_in_slices(OwnGroupProcess& process, RunBound bound, WatchedRun& run,
                                  OutputSink const& on_output) {
    Clock::time_point counted_from = Clock::now();
    while (process.running()) {
        if (abort_requested())
            return WatchedRun::aborted;
        bool const finished = process.wait_for_output_or_end(slice);
        if (collect(process, run, on_output) && bound.counts_silence)
            counted_from = Clock::now();
        if (finished)
            break;
        if (Clock::now() - counted_from > bound.limit)
            return WatchedRun::timed_out;
    }
    return WatchedRun::by_itself;
}

} // namespace

WatchedRun watch_run(OwnGroupProcess& process, RunBound bound, std::chrono::milliseconds grace,
                     OutputSink const& on_output) {
    WatchedRun run;
    run.ending = wait_in_slices(process, bound, run, on_output);
    if (run.ending != WatchedRun::by_itself)
        process.end_group(grace);
    collect(process, run, on_output);
    return run;
}

} // namespace DFU
