#include "window_screen.h"

#include "font_scaling.h"
#include "main_window.h"
#include "progress_bar.h"
#include "settings/plain_line.h"

#include <QLabel>
#include <QTimer>

namespace window_screen {

namespace {

// The usual length of each run: a write takes about a minute, a check a moment.
constexpr double writing_seconds = 60.0;
constexpr double verifying_seconds = 0.5;

// Real progress replaces the bar's clock for the rest of the phase.
void show_progress(ProgressBar* bar, Presentation::Screen const& screen) {
    if (screen.progress < 0)
        return;
    bar->follow(screen.progress);
    bar->setFormat(Presentation::bar_text_with_time_left(screen));
}

// A screen reader reads the status as its plain words, without the markup. Drawn as small as
// the window's other texts.
void show_status(QLabel* label, QString const& status, double text_ratio) {
    if (!label)
        return;
    label->setText(font_scaling::scaled_sizes(status, text_ratio));
    label->setAccessibleDescription(Settings::plain_line(status));
}

void show_field(MainWindow* window, Presentation::Screen const& screen, Presentation::Field field) {
    switch (field) {
    case Presentation::Field::status:
        show_status(window->status_label, screen.status, window->text_ratio());
        break;
    case Presentation::Field::phase:
        show_phase(window->progress_bar, screen.phase);
        break;
    case Presentation::Field::progress:
        show_progress(window->progress_bar, screen);
        break;
    case Presentation::Field::offer:
        if (screen.offered)
            window->enableDownload();
        else
            window->disableDownload();
        break;
    }
}

void stop_at(ProgressBar* bar, int value) {
    bar->timer->stop();
    bar->setValue(value);
}

} // namespace

void show(MainWindow* window, Presentation::ScreenChange const& change) {
    for (Presentation::Field const field : change.changed)
        show_field(window, change.screen, field);
}

void show_phase(ProgressBar* bar, Presentation::Phase phase) {
    using Presentation::Phase;
    switch (phase) {
    case Phase::writing:
        bar->startAutoProgress(Presentation::bar_text(phase), writing_seconds);
        break;
    case Phase::restarting: // held where the write ended
        bar->timer->stop();
        bar->setFormat(Presentation::bar_text(phase));
        bar->setVisible(true);
        break;
    case Phase::verifying:
        bar->startAutoProgress(Presentation::bar_text(phase), verifying_seconds);
        break;
    case Phase::done:
        stop_at(bar, bar->maximum());
        bar->setFormat(Presentation::bar_text(phase));
        bar->setVisible(true);
        break;
    case Phase::differs:
        stop_at(bar, bar->minimum());
        bar->setFormat(Presentation::bar_text(phase));
        bar->hide();
        break;
    case Phase::none:
        bar->timer->stop();
        bar->setFormat(QStringLiteral("This text should not be visible!"));
        bar->hide();
        break;
    }
}

} // namespace window_screen
