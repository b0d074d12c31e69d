// What the user is shown of one write or read-back, from dfu-util's bars: the share of the
// image's bytes, never going back, at most one report an interval besides the last.

#include "state_machines/transfer_progress.h"

#include <QtTest>

namespace {

DFU::Progress bar(DFU::Progress::Stage stage, int percent) {
    return DFU::Progress{stage, percent, qint64(percent) * 74};
}

} // namespace

class TransferProgressTest : public QObject {
    Q_OBJECT

private slots:
    // Each step: stage ("erase", "download", "upload"), percent, and the clock's time in ms.
    void reports_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("reported");
        QTest::newRow("erase moves no byte of the image")
            << QStringList{"erase 0 0",      "erase 50 200",    "erase 100 400",
                           "download 0 500", "download 60 700", "download 100 900"}
            << QList<int>{0, 60, 100};
        // dfu-util reports progress: the bar's clock must not move it during the erase.
        QTest::newRow("the erase's first line is 0 at once")
            << QStringList{"erase 10 0", "erase 100 400"} << QList<int>{0};
        QTest::newRow("at most one an interval, the last always")
            << QStringList{"upload 10 0", "upload 20 50", "upload 30 99", "upload 40 100",
                           "upload 100 120"}
            << QList<int>{10, 40, 100};
        QTest::newRow("never back, no repeat")
            << QStringList{"download 50 0", "download 40 500", "download 50 1000",
                           "download 100 1500", "download 100 2000"}
            << QList<int>{50, 100};
        QTest::newRow("0.9: erasing within the download bar")
            << QStringList{"download 0 0", "download 25 300", "download 100 600"}
            << QList<int>{0, 25, 100};
    }
    void reports() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, reported);
        qint64 now = 0;
        QList<int> seen;
        TransferProgress progress([&seen](int percent, qint64) { seen << percent; },
                                  std::chrono::milliseconds(100), [&now] { return now; });
        for (QString const& step : steps) {
            QStringList const words = step.split(' ');
            auto const stage = words[0] == "erase"      ? DFU::Progress::erase
                               : words[0] == "download" ? DFU::Progress::download
                                                        : DFU::Progress::upload;
            now = words[2].toLongLong();
            progress.take(bar(stage, words[1].toInt()));
        }
        QCOMPARE(seen, reported);
    }
};

QTEST_GUILESS_MAIN(TransferProgressTest)
#include "tst_transfer_progress.moc"
