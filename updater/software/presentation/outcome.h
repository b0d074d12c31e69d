#pragma once

#include "unit_record.h"

#include <QString>

#include <optional>

namespace Presentation {

// How a unit's visit ended, or why none could be served.
enum class Result { offered, done, failed, refused, unusable, no_unit };

// The result's word in the report: "done", "no-unit", ...
QString word_of(Result result);

struct Outcome {
    Result result = Result::failed;
    QString reason;                 // "verified", "write-exit-74", ...
    std::optional<UnitRecord> unit; // none for unusable and no-unit
    std::optional<int> exit_code;   // of the dfu-util run that failed, where that is known
};

} // namespace Presentation
