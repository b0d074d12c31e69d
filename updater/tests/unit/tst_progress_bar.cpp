// The progress bar, driven by a clock that the test sets: filled by the clock until dfu-util's
// progress is known, then following that progress.

#include "gui/progress_bar.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <limits>

namespace {

// Selects which second startAutoProgress call, if any, run_lengths makes after the first one.
enum class Restart { none, without_duration, format_only };

} // namespace

// Registering the enum lets it serve as a QTest data column and be fetched.
Q_DECLARE_METATYPE(Restart)

class ProgressBarTest : public QObject {
    Q_OBJECT

private slots:
    // What the style sheet is for: the elapsed part of a run shows as the green chunk, from the
    // left; the rest stays empty.
    void shows_the_elapsed_part_as_a_green_chunk() {
        // On a 300-pixel bar half-way through a 60 s run, x = 60 falls inside the filled half and
        // x = 240 inside the empty half.
        ProgressBar bar(nullptr);
        bar.resize(300, 30);
        qint64 now = 0;
        // Replacing elapsed_ms with a lambda over now lets the test set the clock; increase()
        // reads this instead of real time.
        bar.elapsed_ms = [&now] { return now; };
        bar.startAutoProgress("", 60.0);
        now = 30000;
        bar.increase();

        QImage const image = bar.grab().toImage();

        QColor const chunk(160, 240, 140);
        QCOMPARE(QColor(image.pixel(60, 15)), chunk);
        QVERIFY(QColor(image.pixel(240, 15)) != chunk);
    }

    void run_lengths_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Restart>("restart");
        QTest::addColumn<int>("duration_ms");
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<QString>("format");

        int const most = std::numeric_limits<int>::max();
        // The duration is seconds times 1000, and the timer interval is a hundredth of it but
        // never under 50 ms. So 60 s gives 60000 and 600, 0.01 s gives 10 and 50, and zero or
        // sub-millisecond lengths become 1 ms.
        QTest::newRow("60 s") << 60.0 << Restart::none << 60000 << 600 << "first";
        QTest::newRow("0.01 s") << 0.01 << Restart::none << 10 << 50 << "first";
        QTest::newRow("0 s") << 0.0 << Restart::none << 1 << 50 << "first";
        QTest::newRow("below 1 ms") << 0.0004 << Restart::none << 1 << 50 << "first";
        // A negative length leaves duration_ms as it was, here a new bar's 10000 ms. A length of
        // 1e10 s is clamped to the int maximum, with an interval of a hundredth of that.
        QTest::newRow("no duration keeps the first length")
            << -1.0 << Restart::none << 10000 << 100 << "first";
        QTest::newRow("too long for int") << 1e10 << Restart::none << most << most / 100 << "first";
        // A restart with no arguments keeps both the length and the format; a restart with only a
        // format keeps the length and changes the text.
        QTest::newRow("restart without duration after 60 s")
            << 60.0 << Restart::without_duration << 60000 << 600 << "first";
        QTest::newRow("restart with a new format only")
            << 60.0 << Restart::format_only << 60000 << 600 << "second";
    }
    void run_lengths() {
        QFETCH(double, seconds);
        QFETCH(Restart, restart);
        ProgressBar bar(nullptr);

        bar.startAutoProgress("first", seconds);
        if (restart == Restart::without_duration)
            bar.startAutoProgress();
        if (restart == Restart::format_only)
            bar.startAutoProgress("second");

        QTEST(bar.duration_ms, "duration_ms");
        QTEST(bar.timer->interval(), "interval_ms");
        QTEST(bar.format(), "format");
        // Every start leaves the timer running, the bar shown and its value at 0.
        QVERIFY(bar.timer->isActive());
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.value(), 0);
    }

    void value_follows_the_elapsed_time() {
        ProgressBar bar(nullptr);
        qint64 now = 0;
        bar.elapsed_ms = [&now] { return now; };
        QSignalSpy finished(&bar, &ProgressBar::finished);
        bar.startAutoProgress("Upgrading firmware", 60.0);

        struct Step {
            qint64 at;
            int value;
            bool running;
        };
        // The value is the elapsed share in whole percent, rounded down, so 59999 of 60000 ms
        // gives 99. At exactly 60000 the bar shows 100 but the timer keeps going; only a tick past
        // the end stops it and emits finished, once.
        for (Step const step : {Step{600, 1, true}, Step{30000, 50, true}, Step{59999, 99, true},
                                Step{60000, 100, true}}) {
            now = step.at;
            bar.increase();
            QCOMPARE(bar.value(), step.value);
            QCOMPARE(bar.timer->isActive(), step.running);
        }
        QCOMPARE(finished.count(), 0);

        now = 60001;
        bar.increase();
        QCOMPARE(bar.value(), 100);
        QVERIFY(!bar.timer->isActive());
        QCOMPARE(finished.count(), 1);
    }

    void late_tick_after_a_long_stall_fills_the_bar() {
        ProgressBar bar(nullptr);
        qint64 now = 0;
        bar.elapsed_ms = [&now] { return now; };
        QSignalSpy finished(&bar, &ProgressBar::finished);
        bar.startAutoProgress("x", 0.001);
        // An elapsed time of 2^40 ms against a 1 ms run must not overflow: the value is held at
        // 100 and finished comes only once.
        now = qint64(1) << 40;
        bar.increase();
        QCOMPARE(bar.value(), 100);
        QCOMPARE(finished.count(), 1);
    }

    void restart_begins_empty() {
        ProgressBar bar(nullptr);
        qint64 now = 0;
        bar.elapsed_ms = [&now] { return now; };
        bar.startAutoProgress("Upgrading firmware", 60.0);
        now = 30000;
        bar.increase();
        QCOMPARE(bar.value(), 50);

        // A restart resets the value to 0 and takes the new format. A 0.5 s run is 500 ms, whose
        // hundredth, 5, is raised to the 50 ms floor.
        now = 0;
        bar.startAutoProgress("Uploading & verifying", 0.5);
        QCOMPARE(bar.value(), 0);
        QCOMPARE(bar.format(), QString("Uploading & verifying"));
        QCOMPARE(bar.timer->interval(), 50);
    }

    void increase_before_any_run_does_nothing() {
        ProgressBar bar(nullptr);
        QSignalSpy finished(&bar, &ProgressBar::finished);
        // Before any start the timer is stopped, so increase() neither changes the value nor emits
        // finished.
        QVERIFY(!bar.timer->isActive());
        int const before = bar.value();
        bar.increase();
        QCOMPARE(bar.value(), before);
        QCOMPARE(finished.count(), 0);
    }

    // Each step: "follow PERCENT AT" (a report of dfu-util's progress) or "tick AT" (the timer),
    // AT in ms since the run started, and the bar's value after it. dfu-util redraws at each
    // 4 % step or once a second.
    void follows_dfu_util_between_its_redraws_data() {
        QTest::addColumn<double>("clock_seconds"); // the length of the clock's run
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("values");
        // Before any report the clock fills the bar, so 400 of 500 ms gives 80. The first report,
        // 0 %, replaces that guess, and the tick at 600, past the clock's end, no longer moves the
        // bar.
        QTest::newRow("the clock's guess gives way to the first report")
            << 0.5 << QStringList{"tick 400", "follow 0 450", "tick 600"} << QList<int>{80, 0, 0};
        // The 0 % report carries no data, so only the 4 % report has any, and a single such report
        // gives no rate: the tick at 5000 still shows 4.
        QTest::newRow("one report with data gives no rate: held")
            << 60.0 << QStringList{"follow 0 0", "follow 4 1000", "tick 5000"}
            << QList<int>{0, 4, 4};
        // Reports of 4 % at 1000 ms and 8 % at 2000 ms give a rate of 4 % per second. At 2500 that
        // adds 2, giving 10; at 4000 the 16 it would reach is held at 12, dfu-util's next 4 %
        // step.
        QTest::newRow("on at the rate so far, up to dfu-util's next step")
            << 60.0
            << QStringList{"follow 4 1000", "follow 8 2000", "tick 2500", "tick 4000",
                           "follow 12 4100"}
            << QList<int>{4, 8, 10, 12, 12};
        // At 2750 the rate gives 11. The later report of 9 % is below that, so the bar stays at
        // 11.
        QTest::newRow("a redraw after a second, below the bar: never back")
            << 60.0 << QStringList{"follow 4 1000", "follow 8 2000", "tick 2750", "follow 9 2800"}
            << QList<int>{4, 8, 11, 11};
        // From 96 % the next step would be 100, but the estimate stops at 99. Only dfu-util's own
        // report of 100 fills the bar and stops the timer.
        QTest::newRow("never 100 before dfu-util's end")
            << 60.0
            << QStringList{"follow 92 1000", "follow 96 2000", "tick 9000", "follow 100 9100"}
            << QList<int>{92, 96, 99, 100};
    }
    void follows_dfu_util_between_its_redraws() {
        QFETCH(double, clock_seconds);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, values);
        ProgressBar bar(nullptr);
        qint64 now = 0;
        bar.elapsed_ms = [&now] { return now; };
        bar.startAutoProgress("Upgrading firmware", clock_seconds);
        QList<int> seen;
        for (QString const& step : steps) {
            QStringList const words = step.split(' ');
            // The last word of each step is the time; for a follow step, the second word is the
            // percent.
            now = words.last().toLongLong();
            if (words[0] == "follow")
                bar.follow(words[1].toInt());
            else
                bar.increase();
            seen << bar.value();
        }
        QCOMPARE(seen, values);
        // The timer keeps running exactly as long as the bar is short of 100.
        QCOMPARE(bar.timer->isActive(), values.last() < 100);
    }

    // With the real clock, a 10 ms run ends by itself; QTRY_COMPARE spins the event loop until
    // finished is seen.
    void timer_drives_a_short_run_to_the_end() {
        ProgressBar bar(nullptr);
        QSignalSpy finished(&bar, &ProgressBar::finished);
        bar.startAutoProgress("short", 0.01);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(bar.value(), 100);
        QVERIFY(!bar.timer->isActive());
    }
};

// QTEST_MAIN builds a QApplication, which the widget and grab() need.
QTEST_MAIN(ProgressBarTest)
#include "tst_progress_bar.moc"
