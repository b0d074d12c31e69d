/*
 * Maps each Result to the word the report uses for it.
 */
#include "outcome.h"

namespace Presentation {

QString word_of(Result result) {
    switch (result) {
    case Result::offered:
        return QStringLiteral("offered");
    case Result::done:
        return QStringLiteral("done");
    case Result::refused:
        return QStringLiteral("refused");
    case Result::unusable:
        return QStringLiteral("unusable");
    case Result::no_unit:
        return QStringLiteral("no-unit");
    case Result::failed:
        // failed shares the closing return with any value outside the listed enumerators, so both
        // read as "failed".
        break;
    }
    return QStringLiteral("failed");
}

} // namespace Presentation
