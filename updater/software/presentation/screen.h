#pragma once

#include <QString>
#include <QVector>

namespace Presentation {

// What the progress bar shows. The bar only runs on a clock of its own today; a progress value
// would stand beside the phase.
enum class Phase { none, writing, restarting, verifying, done, differs };

// The bar's text in a phase; empty for none (no bar).
QString bar_text(Phase phase);

enum class Field { status, phase, offer };

// What the user is shown: the same for the window and for headless mode.
struct Screen {
    QString status; // markup, as the settings file gives it
    Phase phase = Phase::none;
    bool offered = false; // the install is offered
};

// One step of the flow: the screen after it and the fields it changed, in the order they
// changed, which is the order the window has always changed them in.
struct ScreenChange {
    Screen screen;
    QVector<Field> changed;
};

} // namespace Presentation
