#pragma once

#include "presentation/outcome.h"
#include "presentation/screen.h"

// Headless mode's view of the presenter, as report lines on standard output: each field of the
// screen that changed is one line ("status: ", "phase: ", "offer: "), in the order it changed;
// an outcome is a "result: " line and, for a unit, its "unit: " summary.
namespace headless_view {

void show(Presentation::ScreenChange const& change);
void show(Presentation::Outcome const& outcome);

// The lines, without printing them.
QStringList lines_of(Presentation::ScreenChange const& change);
QStringList lines_of(Presentation::Outcome const& outcome);

} // namespace headless_view
