#pragma once

#include <QString>
#include <QVector>

namespace Presentation {

// What the progress bar shows.
enum class Phase { none, writing, restarting, verifying, done, differs };

// The bar's text in a phase; empty for none (no bar).
QString bar_text(Phase phase);

enum class Field { status, phase, offer, progress };

// What the user is shown: the same for the window and for headless mode.
struct Screen {
    QString status; // markup, as the settings file gives it
    Phase phase = Phase::none;
    bool offered = false; // the install is offered
    // The phase's real progress, as dfu-util reports it, in percent; -1 until it reports (the bar
    // then runs on a clock of its own). The time left once a tenth is done, else -1.
    int progress = -1;
    int seconds_left = -1;
};

// "Upgrading firmware, about 40 s left", or the phase's bar text alone.
QString bar_text_with_time_left(Screen const& screen);

// One step of the flow: the screen after it and the fields it changed, in the order they
// changed, which is the order the window has always changed them in.
struct ScreenChange {
    Screen screen;
    QVector<Field> changed;
};

} // namespace Presentation
