/*
 * Holds the runner's time bounds and turns the way a run ended into a phrase that names the bound
 * it passed, for the log and the user.
 */
#include "command_bounds.h"

namespace DFU {

CommandBounds command_bounds;

namespace {

QString duration_text(std::chrono::milliseconds duration) {
    // Whole seconds print in seconds: 30000 gives "30 s", while 2500 gives "2500 ms".
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace

bool bounded_by_silence(CmdID id) {
    return id == download_FW || id == upload_FW;
}

QString why_ended(CmdID id, CommandResult const& result) {
    // Abort is checked first, so a run flagged both aborted and timed out reads as stopped on
    // request.
    if (result.aborted)
        return QStringLiteral("was stopped at once on request");
    if (!result.timed_out)
        return QString();
    // Write and read-back runs are named by their silence bound, all others by their total bound.
    if (bounded_by_silence(id))
        return QStringLiteral("printed nothing for %1").arg(duration_text(command_bounds.silence));
    return QStringLiteral("did not end within %1").arg(duration_text(command_bounds.total));
}

} // namespace DFU
