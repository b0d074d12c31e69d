#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class ProgressBar;

// Follows the window's bar while it shows one phase (its text starts with the phase's text) and
// compares it with what the unit has really transferred: at each of the bar's changes and every
// few milliseconds between them.
class BarTrace : public QObject {
    Q_OBJECT

public:
    using Bytes = std::function<qint64()>; // bytes the unit has transferred so far
    using Clock = std::chrono::steady_clock;

    BarTrace(ProgressBar* bar, QString phase_text, Bytes transferred, qint64 total);

    int samples = 0;
    double worst_gap = 0; // points between the bar and the share transferred, at the worst sample
    QString worst_sample; // what the bar and the unit showed then, for a failure's message
    bool went_back = false;
    std::optional<Clock::time_point> full_at; // the first sample at 100 %

private:
    void sample();
    double bar_percent() const;

    ProgressBar* bar;
    QString phase_text;
    Bytes transferred;
    qint64 total;
    QTimer timer;
    double last = -1;
};

// Bytes written into the unit's flash, from its event log ("write 0x08000000 2048" lines).
qint64 bytes_written(QStringList const& unit_events);
