#pragma once

#include "progress_estimate.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QString>

#include <functional>

class QTimer;

// A bar that fills itself over a given time, until dfu-util's own progress is known; from then
// on it follows that progress for the rest of the run.
class ProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent);

    int range = 1;            // maximum minus minimum, at least 1; set when a run starts
    int min_interval_ms = 50; // the timer never ticks faster
    QTimer* timer = nullptr;  // drives increase()
    QElapsedTimer clock;      // started when a run starts; invalid until then
    int duration_ms = 10000;  // length of a run

    // Milliseconds since the run started; tests replace it with a clock they drive.
    std::function<qint64()> elapsed_ms;

signals:
    void finished();

public slots:
    // Starts a run showing format; a negative duration (seconds) keeps the previous length.
    void startAutoProgress(QString format, double duration = -1);
    // Restarts a run with the current format and length.
    void startAutoProgress();
    // Sets the value from the elapsed time; full, stopped and finished() once time is up. While
    // following dfu-util, moves on to where the transfer is estimated to stand.
    void increase();
    // dfu-util's progress of this run, in percent: the clock's time no longer counts.
    void follow(int percent);

private:
    void setup_GUI();
    void show_percent(double percent);

    bool following = false;
    ProgressEstimate estimate;
};
