// The worker and the flow in their two threads, with a GUI thread that is late: while the test
// holds it, it handles no event at all and the worker runs on, through the stand-in dfu-util's
// hold point, into a change of unit. Whatever the order in which the reports then reach the flow,
// no command may reach a unit the flow did not judge, and the flow ends judging the unit that is
// attached.

#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/byte_fixtures.h"
#include "support/fake_dfu_util.h"
#include "support/worker_rig.h"
#include "support/worker_signal_log.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using namespace fixtures;

namespace {

constexpr int patience_ms = 10000;
QString const first_serial = QStringLiteral("3276386A3139");
QString const second_serial = QStringLiteral("0672FF485550");

// The GUI thread stays late: it waits without handling a single event.
bool wait_without_events(std::function<bool()> const& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > patience_ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

struct Unit {
    QString serial;
    uint8_t type;
    QByteArray revision;
};

} // namespace

class LateGuiThreadTest : public QObject {
    Q_OBJECT

    // Stand-in dfu-util, worker and flow, torn down in reverse order.
    struct Rig : WorkerRig {
        std::unique_ptr<SM_B> flow; // goes before the worker

        QString state() const {
            QSet<QAbstractState*> const active = flow->configuration();
            return active.isEmpty() ? QString() : (*active.begin())->objectName().left(2);
        }
        void attach(Unit const& unit) {
            fake.set_otp(otp_block({{0, otp_record(unit.type)}}));
            fake.set_flash(flash_image(unit.type, unit.revision));
            fake.attach({unit.serial});
        }
        // Calls that wrote to a unit or read an image back from it.
        QStringList writes() const { return fake.calls().filter(" -D "); }
        QStringList read_backs() const { return fake.calls().filter("-a 0 -s 0x08000000:3000 -U"); }
    };

    void start(Rig& rig, Unit const& unit) {
        rig.attach(unit);
        rig.make_worker(20);
        rig.flow = std::make_unique<SM_B>(rig.worker.get(), Device::Type(43), "B5");
        rig.flow->start();
        QTRY_COMPARE(rig.state(), QString("B1"));
        rig.worker->start();
    }

    // The unit is read while the GUI thread is late; the worker's next scan is held; then the GUI
    // thread catches up and the flow judges the unit.
    void judge_late(Rig& rig, QString const& judged) {
        QVERIFY(wait_without_events([&] { return rig.log.count("DevConn") == 1; }));
        rig.fake.hold();
        QVERIFY(wait_without_events([&] { return rig.fake.held(); }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.state(), judged, patience_ms);
    }

private slots:
    // A command set for the first unit while the worker's scan already finds the second one; the
    // GUI thread stays late until the worker has read the second unit, or catches up at once.
    void command_for_a_swapped_unit_reaches_no_unit_data() {
        QTest::addColumn<QByteArray>("first_revision");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("late_after_the_swap");
        QTest::newRow("verification pending") << QByteArray("B5") << false << false;
        QTest::newRow("verification pending, late again") << QByteArray("B5") << false << true;
        QTest::newRow("download pending") << QByteArray("B4") << true << false;
        QTest::newRow("download pending, late again") << QByteArray("B4") << true << true;
    }
    void command_for_a_swapped_unit_reaches_no_unit() {
        QFETCH(QByteArray, first_revision);
        QFETCH(bool, click);
        QFETCH(bool, late_after_the_swap);
        Rig rig;
        start(rig, {first_serial, 43, first_revision});
        judge_late(rig, click ? "B2" : "B4");
        if (click) {
            rig.flow->do_download();
            QCOMPARE(rig.state(), QString("B3"));
        }
        QCOMPARE(rig.worker->get_pending_command().serial, first_serial);

        rig.attach({second_serial, 4, "A1"});
        rig.fake.release();
        if (late_after_the_swap)
            QVERIFY(wait_without_events([&] { return rig.log.count("DevConn") == 2; }));

        // The other product is judged as such and nothing is offered for it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.state(), QString("B8"), patience_ms);
        QCOMPARE(int(rig.flow->device_info.device_type), 4);
        QCOMPARE(rig.flow->device_serial, second_serial);
        QTest::qWait(200); // several polls
        QCOMPARE(rig.state(), QString("B8"));
        QCOMPARE(rig.writes(), QStringList());
        QCOMPARE(rig.read_backs(), QStringList());
        QCOMPARE(rig.worker->get_command(), SM_A::None);
    }

    // The user clicked for the unit; it was unplugged and plugged back before the worker took the
    // click. The click belonged to the earlier connection: nothing is written until the unit has
    // been judged again and the user clicks again.
    void same_unit_plugged_back_is_judged_again() {
        Rig rig;
        start(rig, {first_serial, 43, "B4"});
        judge_late(rig, "B2");
        rig.flow->do_download();
        int const scans = rig.log.count("scanning");
        rig.fake.attach({});
        rig.fake.release();
        QVERIFY(wait_without_events([&] { return rig.log.count("scanning") >= scans + 2; }));
        rig.attach({first_serial, 43, "B4"});
        QVERIFY(wait_without_events([&] { return rig.log.count("DevConn") == 2; }));

        QTRY_COMPARE_WITH_TIMEOUT(rig.state(), QString("B2"), patience_ms);
        QTest::qWait(200);
        QCOMPARE(rig.writes(), QStringList());

        rig.flow->do_download();
        QTRY_COMPARE_WITH_TIMEOUT(rig.state(), QString("B6"), patience_ms);
        QCOMPARE(rig.writes().size(), 1);
        QVERIFY2(rig.writes().front().contains("-S " + first_serial),
                 qPrintable(rig.writes().front()));
    }
};

QTEST_GUILESS_MAIN(LateGuiThreadTest)
#include "tst_late_gui_thread.moc"
