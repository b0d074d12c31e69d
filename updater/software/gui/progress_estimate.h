#pragma once

#include <QtGlobal>

// Where a transfer stands between two of dfu-util's reports. dfu-util redraws its bar only at
// each 4 % step (its bar is 25 characters wide) or once a second, so a bar that waited for the
// next report would lag the unit by up to a step. Between reports the estimate moves on at the
// average rate since the first report with data, but never past the next step, which dfu-util
// reports as soon as the unit reaches it, and never to 100 %, which only dfu-util's end shows. It
// never goes back.
class ProgressEstimate {
public:
    static constexpr double report_step = 4.0;

    void report(int percent, qint64 now_ms);
    // The percent to show at this moment.
    double at(qint64 now_ms);

private:
    double reported = -1;
    qint64 reported_ms = 0;
    double first = -1; // the first report with data, and when it came
    qint64 first_ms = 0;
    double shown = 0;
};
