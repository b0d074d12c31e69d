#pragma once

#include "presentation/outcome.h"
#include "presentation/screen.h"

#include <QElapsedTimer>
#include <QStringList>

#include <utility>

// Headless mode's view of the presenter, as report lines on standard output: each field of the
// screen that changed is one line ("status: ", "phase: ", "offer: "), in the order it changed;
// an outcome is a "result: " line and, for a unit, its "unit: " summary.
namespace headless_view {

// One unit's report: its lines start with the prefix (empty for the only unit), and its progress
// lines are held to one a second of their own.
class Report {
public:
    explicit Report(QString prefix = {}) : prefix(std::move(prefix)) {}

    void show(Presentation::ScreenChange const& change);
    void show(Presentation::Outcome const& outcome);

private:
    bool progress_line_due(Presentation::Screen const& screen);
    void print(QStringList const& lines) const;

    QString const prefix;
    QElapsedTimer since_progress;
    Presentation::Phase progress_phase = Presentation::Phase::none;
};

// The report of the only unit.
Report& single();
void show(Presentation::ScreenChange const& change);
void show(Presentation::Outcome const& outcome);

// The lines, without printing them.
QStringList lines_of(Presentation::ScreenChange const& change);
QStringList lines_of(Presentation::Outcome const& outcome);

} // namespace headless_view
