/*
 * Samples a progress bar against the bytes a unit has transferred, on each value change of the bar
 * and every 10 ms from a timer, but only while the bar is visible and its format begins with the
 * phase text. Each sample updates the sample count, the largest gap in percentage points with a
 * message describing it, whether the bar ever moved back, and the first time it reached 100 %.
 * bytes_written sums the sizes of the matching write lines of an event log.
 */
#include "bar_trace.h"

#include "gui/progress_bar.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <utility>

namespace {

constexpr int sample_interval_ms = 10;

} // namespace

BarTrace::BarTrace(ProgressBar* bar, QString phase_text, Bytes transferred, qint64 total)
    : bar(bar), phase_text(std::move(phase_text)), transferred(std::move(transferred)),
      total(total) {
    connect(bar, &ProgressBar::valueChanged, this, &BarTrace::sample);
    connect(&timer, &QTimer::timeout, this, &BarTrace::sample);
    timer.start(sample_interval_ms);
}

// A zero or negative range gives 0 instead of dividing by zero; with minimum 0, maximum 200 and
// value 50 the result is 25.
double BarTrace::bar_percent() const {
    int const range = bar->maximum() - bar->minimum();
    return range > 0 ? 100.0 * (bar->value() - bar->minimum()) / range : 0.0;
}

void BarTrace::sample() {
    if (!bar->isVisible() || !bar->format().startsWith(phase_text))
        return;
    double const shown = bar_percent();
    // A total of zero gives a share of 0, so the gap is then the bar's own percentage.
    double const share = total > 0 ? 100.0 * double(transferred()) / double(total) : 0.0;
    ++samples;
    if (std::abs(shown - share) > worst_gap) {
        worst_gap = std::abs(shown - share);
        worst_sample = QStringLiteral("bar %1 %, transferred %2 % (sample %3)")
                           .arg(shown, 0, 'f', 1)
                           .arg(share, 0, 'f', 1)
                           .arg(samples);
    }
    // last starts at -1, so the first sample can never count as going back.
    went_back = went_back || shown < last;
    last = shown;
    if (shown >= 100.0 && !full_at)
        full_at = Clock::now();
}

qint64 bytes_written(QStringList const& unit_events) {
    static QRegularExpression const written(QStringLiteral("^write 0x[0-9a-f]{8} ([0-9]+)$"));
    qint64 bytes = 0;
    for (QString const& event : unit_events) {
        QRegularExpressionMatch const match = written.match(event);
        if (match.hasMatch())
            bytes += match.captured(1).toLongLong();
    }
    return bytes;
}
