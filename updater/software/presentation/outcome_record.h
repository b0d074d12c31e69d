#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Presentation {

// What every record says besides the unit: this tool and the image it carries.
struct RecordContext {
    QString tool_version;
    QString host;
    QString image_revision;
    QString image_sha256; // hexadecimal, lower case
};

// The outcome as one JSON object on one line, ended by a newline: time (UTC, ISO 8601 with
// milliseconds), tool_version, host, image_revision, image_sha256, serial, product, before, after
// (null where not known), result, reason, exit_code (of the dfu-util run that failed, or null)
// and seconds (judge, write, restart, check, total). An outcome without a unit has null serial,
// product and revisions.
QByteArray record_line(Outcome const& outcome, RecordContext const& context, QDateTime const& at);

// Whether an outcome of this result is a unit's, to be recorded: "no unit" is none.
bool is_recorded(Result result);

} // namespace Presentation
