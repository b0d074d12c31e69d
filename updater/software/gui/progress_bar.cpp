#include "progress_bar.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

QString const style_sheet = QStringLiteral(R"(
QProgressBar {
    border: 2px solid grey;
    border-radius: 5px;
    text-align: center;
}

QProgressBar::chunk {
    background-color: rgba(160,240,140,100%);
    width: 5px;
}
)");

// Seconds to milliseconds, at least 1 and within int, so that no division by zero or overflow
// can follow.
int duration_ms_of(double seconds) {
    double const ms = seconds * 1000.0;
    if (ms >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return std::max(1, int(ms));
}

} // namespace

ProgressBar::ProgressBar(QWidget* parent)
    : QProgressBar(parent), timer(new QTimer(this)),
      elapsed_ms([this] { return clock.elapsed(); }) {
    setup_GUI();
    connect(timer, &QTimer::timeout, this, &ProgressBar::increase);
}

void ProgressBar::setup_GUI() {
    setRange(0, 100);
    setStyleSheet(style_sheet);
}

void ProgressBar::startAutoProgress(QString format, double duration) {
    timer->stop();
    setValue(minimum());
    setFormat(format);
    if (duration >= 0)
        duration_ms = duration_ms_of(duration);
    startAutoProgress();
}

void ProgressBar::startAutoProgress() {
    following = false;
    estimate = ProgressEstimate();
    range = std::max(1, maximum() - minimum());
    setValue(minimum());
    timer->setInterval(std::max(min_interval_ms, duration_ms / range));
    timer->start();
    clock.start();
    show();
}

void ProgressBar::increase() {
    if (!clock.isValid())
        return; // no run has started
    if (following) {
        show_percent(estimate.at(elapsed_ms()));
        return;
    }
    // Past the end the bar is full anyway; the bound keeps the product within int.
    double const fraction = std::min(1.0, double(elapsed_ms()) / duration_ms);
    setValue(minimum() + int(range * fraction));
    if (elapsed_ms() > duration_ms) {
        timer->stop();
        setValue(maximum());
        emit finished();
    }
}

void ProgressBar::follow(int percent) {
    if (!clock.isValid())
        return;       // no run has started
    if (!following) { // the clock's guess gives way to what dfu-util reports
        following = true;
        timer->setInterval(min_interval_ms);
        setValue(minimum());
    }
    qint64 const now = elapsed_ms();
    estimate.report(percent, now);
    show_percent(estimate.at(now));
    if (percent >= 100)
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}

void ProgressBar::show_percent(double percent) {
    setValue(std::max(value(), minimum() + int(range * percent / 100.0)));
}
