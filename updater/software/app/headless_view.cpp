/*
 * Turns the presenter's screen changes and outcomes into report lines and prints each with the
 * report's prefix. A `Report` holds its own prefix, the timer and the last phase it printed a
 * progress line for. This lets each unit's progress lines be held back on their own schedule.
 * `single()` is the one report with an empty prefix, and the free `show` functions pass everything
 * to it.
 */
#include "headless_view.h"

#include "report_line.h"
#include "settings/plain_line.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

namespace headless_view {

namespace {

// The offer case, and any field value the switch does not name, leaves the switch and ends at the
// offer line below, so every path returns a line.
QString line_of(Presentation::Screen const& screen, Presentation::Field field) {
    switch (field) {
    case Presentation::Field::status:
        return QStringLiteral("status: ") + Settings::plain_line(screen.status);
    case Presentation::Field::phase: {
        QString const text = Presentation::bar_text(screen.phase);
        return QStringLiteral("phase: ") + (text.isEmpty() ? QStringLiteral("none") : text);
    }
    case Presentation::Field::progress:
        // Only the writing phase reads "write"; every other phase reads "check". For example,
        // writing at 40 prints "progress: write 40%".
        return QStringLiteral("progress: %1 %2%")
            .arg(screen.phase == Presentation::Phase::writing ? QStringLiteral("write")
                                                              : QStringLiteral("check"))
            .arg(screen.progress);
    case Presentation::Field::offer:
        break;
    }
    return QStringLiteral("offer: ") +
           (screen.offered ? QStringLiteral("yes") : QStringLiteral("no"));
}

} // namespace

QStringList lines_of(Presentation::ScreenChange const& change) {
    QStringList lines;
    for (Presentation::Field const field : change.changed)
        lines << line_of(change.screen, field);
    return lines;
}

// A unit only offered has no result line: its summary says so.
QStringList lines_of(Presentation::Outcome const& outcome) {
    QString const word = Presentation::word_of(outcome.result);
    QStringList lines;
    if (outcome.result != Presentation::Result::offered)
        lines << QStringLiteral("result: %1 reason=%2").arg(word, outcome.reason);
    if (outcome.unit)
        lines << outcome.unit->summary_line(word);
    return lines;
}

// A script reads one progress line a second at most, and always the last one.
bool Report::progress_line_due(Presentation::Screen const& screen) {
    bool const due = screen.progress == 100 || screen.phase != progress_phase ||
                     !since_progress.isValid() || since_progress.elapsed() >= 1000;
    if (due) {
        since_progress.start();
        progress_phase = screen.phase;
    }
    return due;
}

void Report::print(QStringList const& lines) const {
    for (QString const& line : lines)
        print_report_line(prefix + line);
}

void Report::show(Presentation::ScreenChange const& change) {
    QStringList lines = lines_of(change);
    if (change.changed.contains(Presentation::Field::progress) && !progress_line_due(change.screen))
        lines = lines.filter(QRegularExpression(QStringLiteral("^(?!progress: )")));
    print(lines);
}

void Report::show(Presentation::Outcome const& outcome) {
    print(lines_of(outcome));
}

Report& single() {
    // Built on the first call, with an empty prefix, and kept for the rest of the process.
    static Report report;
    return report;
}

void show(Presentation::ScreenChange const& change) {
    single().show(change);
}

void show(Presentation::Outcome const& outcome) {
    single().show(outcome);
}

} // namespace headless_view
