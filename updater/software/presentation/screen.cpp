/*
 * Turns a phase into the progress bar's text, taken from the settings' bar texts; the none phase
 * gives an empty string.
 */
#include "screen.h"

#include "settings/status_texts.h"

namespace Presentation {

QString bar_text(Phase phase) {
    switch (phase) {
    case Phase::writing:
        return Settings::bar_text::writing;
    case Phase::restarting:
        return Settings::bar_text::restarting;
    case Phase::verifying:
        return Settings::bar_text::verifying;
    case Phase::done:
        return Settings::bar_text::done;
    case Phase::differs:
        return Settings::bar_text::differs;
    case Phase::none:
        break;
    }
    return QString();
}

QString bar_text_with_time_left(Screen const& screen) {
    QString const text = bar_text(screen.phase);
    // A negative seconds_left means there is no estimate yet, so the plain phase text is shown.
    // Example: 30 gives the phase text followed by ", about 30 s left".
    if (screen.seconds_left < 0)
        return text;
    return QStringLiteral("%1, about %2 s left").arg(text).arg(screen.seconds_left);
}

} // namespace Presentation
