// The upgrade flow: judging units, the path of an upgrade and the window's signals, driven by
// a worker whose signals the test emits itself (its thread never runs).

#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "support/message_log.h"
#include "support/stream_capture.h"

#include <QtTest>

#include <thread>

namespace {

// Fields that connect_unit copies into the worker's device record: the valid flag, the device type
// number, the firmware revision text and whether the OTP record is blank. The defaults describe a
// valid type-43 unit with no revision.
struct Unit {
    bool valid = true;
    int type = 43;
    QString revision;
    bool blank = false;
};

// The flow's own signals, in emission order.
class FlowSignals {
public:
    // Connects each of the eleven listed flow signals to a lambda that appends that signal's name.
    // From construction on, names therefore holds every emission of these signals in the order the
    // flow made them, including repeats.
    explicit FlowSignals(SM_B& flow) {
        std::pair<void (SM_B::*)(), char const*> const signals_[] = {
            {&SM_B::sig_UpgradeImpossible, "UpgradeImpossible"},
            {&SM_B::sig_UpgradePossible, "UpgradePossible"},
            {&SM_B::sig_DifferingRevision, "DifferingRevision"},
            {&SM_B::sig_DoDownload, "DoDownload"},
            {&SM_B::sig_Upgrading, "Upgrading"},
            {&SM_B::sig_UploadingVerifying, "UploadingVerifying"},
            {&SM_B::sig_FwMatches, "FwMatches"},
            {&SM_B::sig_FwDiffers, "FwDiffers"},
            {&SM_B::sig_DeviceConnected, "DeviceConnected"},
            {&SM_B::sig_InvalidProduct, "InvalidProduct"},
            {&SM_B::sig_CheckNotMade, "CheckNotMade"},
        };
        // Each lambda gets its own QString copy of the name.
        for (auto const& [signal, name] : signals_)
            QObject::connect(&flow, signal, [this, name = QString(name)] { names << name; });
    }
    // Compared whole against the expected list, so an extra, missing or reordered signal fails the
    // test.
    QStringList names;
};

} // namespace

// Lets Unit serve as a column type in QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Unit)

class FlowStateMachineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SM_A> worker;
    // The machine under test. It is built on the worker in init and destroyed before the worker in
    // cleanup.
    std::unique_ptr<SM_B> flow;

    // Returns the object name of one active state, or an empty string when nothing is active.
    // Callers only test a prefix such as "B2:", so this relies on the flow having a single active
    // state.
    QString state() const {
        QSet<QAbstractState*> const active = flow->configuration();
        return active.isEmpty() ? QString() : (*active.begin())->objectName();
    }

    // Imitates the worker finding a unit. The worker's device record is reset and filled from
    // unit, the serial is set, and sig_DevConn is emitted. The default serial is the one
    // judges_units expects in the pending command.
    void connect_unit(Unit const& unit, QString const& serial = "3276386A3139") {
        // A reference to the worker's own record, which is what the flow reads when it handles the
        // signal.
        DFU::DeviceInfo& info = worker->device_info;
        info = DFU::DeviceInfo();
        info.valid = unit.valid;
        info.device_type = Device::Type(unit.type);
        info.FW_revision = unit.revision;
        info.OTP_info.blank = unit.blank;
        worker->current_serial = serial;
        emit worker->sig_DevConn();
    }

    // "DevConn <serial> <type> <revision>" or the name of a signal without arguments.
    void emit_report(QString const& report) {
        // "DevConn 1 43 B4" splits into serial "1", type 43 and revision "B4". A DevConn report
        // must carry all three fields.
        QStringList const words = report.split(' ');
        // A unit built from a report is always valid, and its OTP record is never blank.
        if (words[0] == "DevConn")
            return connect_unit({true, words[2].toInt(), words[3]}, words[1]);
        // "NoDevConn" becomes "sig_NoDevConn". It is invoked by name on the worker in the calling
        // thread, so the emission happens on whatever thread runs emit_report.
        QByteArray const signal = "sig_" + words[0].toLatin1();
        QMetaObject::invokeMethod(worker.get(), signal.constData(), Qt::DirectConnection);
    }

    // B1 -> B2 -> B3, B1 -> B4 -> B6 or B7, B1 -> B8 or B9.
    void go_to(QState* target) {
        if (target == flow->B2 || target == flow->B3)
            connect_unit({true, 43, "B4"});
        if (target == flow->B3) {
            // The worker's reports arrive through the event queue; the user clicks on what the
            // window shows.
            QTRY_VERIFY(state().startsWith("B2:"));
            // The test waits for B2 first, because download_request_counts_only_where_offered
            // shows the click is ignored in most other states.
            flow->do_download();
        }
        if (target == flow->B4 || target == flow->B5 || target == flow->B6 || target == flow->B7)
            connect_unit({true, 43, "B5"});
        // The outcome reports only mean something once the connect above has put the flow in B4.
        if (target == flow->B6)
            emit worker->sig_FwUploadedMatches();
        if (target == flow->B7)
            emit worker->sig_FwUploadedDiffers();
        // The cause text is what check_not_made_offers_nothing later reads back from the flow.
        if (target == flow->B5)
            emit worker->sig_FwCheckNotMade("disk full");
        if (target == flow->B8)
            connect_unit({true, 4, "A1"});
        if (target == flow->B9)
            connect_unit({true, 0, "", true});
    }

    // Matches on the prefix plus a colon, so "B1" cannot match a longer name. Returns nullptr when
    // no state matches.
    QState* state_named(QString const& prefix) const {
        for (QState* s : {flow->B1, flow->B2, flow->B3, flow->B4, flow->B5, flow->B6, flow->B7,
                          flow->B8, flow->B9})
            if (s->objectName().startsWith(prefix + ":"))
                return s;
        return nullptr;
    }

private slots:
    // The worker is constructed but its thread is never started. The test emits its signals
    // instead.
    void init() {
        worker = std::make_unique<SM_A>("a.dfu", "a.bin", "up.bin", nullptr);
        // Units are judged against type 43 and revision "B5". For example, revision "B4" differs
        // from "B5", so that unit is judged into B2.
        flow = std::make_unique<SM_B>(worker.get(), Device::Type(43), "B5");
        flow->start();
        // start() only queues the machine's start, so the test waits for it to run before reading
        // the initial state.
        QTRY_VERIFY(flow->isRunning());
        QCOMPARE(state(), QString("B1: No (DFU-SE) dev. conn."));
    }
    // The flow holds a pointer to the worker, so it is destroyed first.
    void cleanup() {
        flow.reset();
        worker.reset();
    }

    // With a window the judging trace goes to standard output; in headless mode, whose standard
    // output is the report, to the log.
    void judges_units_data() {
        // guard_lines is the number of device_has_valid_type trace lines expected. command is the
        // worker command expected after judging, stored as an int.
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QStringList>("signals_");
        QTest::addColumn<int>("guard_lines");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("trace_to_log");

        // Every case runs twice, once tracing to standard output and once to the log. The suffix
        // keeps the row names unique.
        for (bool const to_log : {false, true}) {
            QString const where = to_log ? ", trace to the log" : "";
            // A blank OTP record produces no type-check trace at all. Other product, other
            // revision and same revision produce 1, 2 and 3 lines.
            QTest::newRow(qPrintable("blank OTP" + where))
                << Unit{true, 43, "B5", true} << "B9"
                << QStringList{"DeviceConnected", "UpgradeImpossible", "DifferingRevision"} << 0
                << int(SM_A::None) << to_log;
            QTest::newRow(qPrintable("other product" + where))
                << Unit{true, 4, "B5"} << "B8" << QStringList{"DeviceConnected", "InvalidProduct"}
                << 1 << int(SM_A::None) << to_log;
            QTest::newRow(qPrintable("other revision" + where))
                << Unit{true, 43, "B4"} << "B2"
                << QStringList{"DeviceConnected", "UpgradePossible", "DifferingRevision"} << 2
                << int(SM_A::None) << to_log;
            QTest::newRow(qPrintable("unknown revision" + where))
                << Unit{true, 43, ""} << "B2"
                << QStringList{"DeviceConnected", "UpgradePossible", "DifferingRevision"} << 2
                << int(SM_A::None) << to_log;
            // This is the only row in which judging hands the worker a command.
            QTest::newRow(qPrintable("same revision" + where))
                << Unit{true, 43, "B5"} << "B4"
                << QStringList{"DeviceConnected", "UploadingVerifying"} << 3
                << int(SM_A::UploadAndVerify) << to_log;
        }
    }
    void judges_units() {
        QFETCH(Unit, unit);
        QFETCH(QString, judged);
        QFETCH(QStringList, signals_);
        QFETCH(int, guard_lines);
        QFETCH(int, command);
        QFETCH(bool, trace_to_log);
        // Set before the unit connects, so this judging's trace goes where the row says.
        flow->judging_trace_to_log = trace_to_log;
        FlowSignals seen(*flow);
        MessageLog log;
        // Collects what is printed to standard output during the test.
        StreamCapture out(stdout);

        connect_unit(unit);

        // The flow handles the report from the event queue, so the test waits for the judged state
        // instead of checking at once.
        QTRY_VERIFY(state().startsWith(judged + ":"));
        QCOMPARE(seen.names, signals_);
        QStringList const printed = out.lines().filter("device_has_valid_type");
        QStringList const logged = log.starting_with("debug: device_has_valid_type");
        // Exactly one destination receives the guard_lines lines, and the other receives none.
        QCOMPARE(printed.size(), trace_to_log ? 0 : guard_lines);
        QCOMPARE(logged.size(), trace_to_log ? guard_lines : 0);
        // 43 is the flow's expected type and %1 is the unit's type. For "other product" this gives
        // "device_has_valid_type(43): valid 1, device_type: 4".
        QString const expected =
            QString("device_has_valid_type(43): valid 1, device_type: %1").arg(unit.type);
        for (QString const& line : printed)
            QCOMPARE(line, expected);
        for (QString const& line : logged)
            QCOMPARE(line, "debug: " + expected);
        QCOMPARE(int(worker->get_command()), command);
        // A pending command names the serial of the unit that was judged.
        if (command != SM_A::None)
            QCOMPARE(worker->get_pending_command().serial, QString("3276386A3139"));
        // The flow keeps its own copy of the revision it judged.
        QCOMPARE(flow->device_info.FW_revision, unit.revision);
    }

    // The click is only taken in B2 and B7. Every other row is a state the flow can reach, where
    // the click must change nothing.
    void download_request_counts_only_where_offered_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("taken");
        // B9: a unit without an identity record is written only by a service build.
        for (char const* ignored : {"B1", "B3", "B4", "B5", "B6", "B8", "B9"})
            QTest::newRow(ignored) << ignored << false;
        for (char const* offered : {"B2", "B7"})
            QTest::newRow(offered) << offered << true;
    }
    void download_request_counts_only_where_offered() {
        QFETCH(QString, from);
        QFETCH(bool, taken);
        go_to(state_named(from));
        QTRY_VERIFY(state().startsWith(from + ":"));
        // The worker may already hold a command from judging, such as UploadAndVerify after B4. An
        // ignored click must leave that command as it is.
        SM_A::Command const before = worker->get_command();

        flow->do_download();

        // A taken click moves the flow to B3. An ignored one leaves the flow where it was.
        QTRY_VERIFY(state().startsWith((taken ? "B3" : from) + ":"));
        QCOMPARE(worker->get_command(), taken ? SM_A::Download : before);
    }

    // The window's click names the unit whose offer it was made on.
    void click_counts_only_for_the_unit_offered_data() {
        QTest::addColumn<QString>("clicked_for");
        QTest::addColumn<bool>("taken");
        // This serial is connect_unit's default, so it names the unit actually on offer.
        QTest::newRow("the unit offered") << "3276386A3139" << true;
        QTest::newRow("a unit offered before") << "0672FF485550" << false;
        QTest::newRow("no unit") << "" << false;
    }
    // do_download_for takes the click only when the serial matches the unit the flow is offering
    // for.
    void click_counts_only_for_the_unit_offered() {
        QFETCH(QString, clicked_for);
        QFETCH(bool, taken);
        go_to(flow->B2);
        QTRY_VERIFY(state().startsWith("B2:"));
        flow->do_download_for(clicked_for);
        QTRY_VERIFY(state().startsWith(taken ? "B3:" : "B2:"));
        QCOMPARE(worker->get_command(), taken ? SM_A::Download : SM_A::None);
    }

    // A check that could not be made on this computer offers no write.
    void check_not_made_offers_nothing() {
        FlowSignals seen(*flow);
        go_to(flow->B5);
        QTRY_VERIFY(state().startsWith("B5:"));
        // The signals before UploadingVerifying come from the connect. After it, only CheckNotMade
        // may follow.
        QCOMPARE(seen.names.mid(seen.names.indexOf("UploadingVerifying") + 1),
                 QStringList{"CheckNotMade"});
        // The cause carried by the report is kept on the flow.
        QCOMPARE(flow->check_not_made_cause, QString("disk full"));
    }

    void upgrade_path_tells_the_window_in_order() {
        FlowSignals seen(*flow);
        connect_unit({true, 43, "B4"});
        QTRY_VERIFY(state().startsWith("B2:"));
        flow->do_download();
        QTRY_VERIFY(state().startsWith("B3:"));
        QCOMPARE(worker->get_command(), SM_A::Download);
        // Clears the command as the worker would on taking it. The later check then sees only the
        // command that judging the second unit sets.
        worker->set_command(SM_A::None, {}); // the worker took it
        emit worker->sig_FwDownloading();
        emit worker->sig_FwDownloaded();
        // Downloading ends with the unit gone, and the flow returns to B1, which emits
        // UpgradeImpossible.
        emit worker->sig_NoDevConn();
        QTRY_VERIFY(state().startsWith("B1:"));
        // The reconnected unit now carries the expected revision, so the flow verifies it.
        connect_unit({true, 43, "B5"});
        QTRY_VERIFY(state().startsWith("B4:"));
        QCOMPARE(worker->get_command(), SM_A::UploadAndVerify);
        emit worker->sig_FwUploadedMatches();
        QTRY_VERIFY(state().startsWith("B6:"));
        QCOMPARE(seen.names, QStringList({"DeviceConnected", "UpgradePossible", "DifferingRevision",
                                          "DoDownload", "Upgrading", "UpgradeImpossible",
                                          "DeviceConnected", "UploadingVerifying", "FwMatches"}));
    }

    // B1 is already the target. B4 is left out because verification_ends_only_with_its_outcome
    // shows an unplug alone does not leave it.
    void unplugging_returns_to_no_unit_data() {
        QTest::addColumn<QString>("from");
        for (char const* from : {"B2", "B3", "B5", "B6", "B7", "B8", "B9"})
            QTest::newRow(from) << from;
    }
    void unplugging_returns_to_no_unit() {
        QFETCH(QString, from);
        go_to(state_named(from));
        QTRY_VERIFY(state().startsWith(from + ":"));
        emit worker->sig_NoDevConn();
        QTRY_VERIFY(state().startsWith("B1:"));
        // Leaving for B1 also resets the flow's device record to invalid.
        QVERIFY(!flow->device_info.valid);
    }

    // The worker reports a verification it could not do as differing: only then, and once the
    // unit is reported gone, does the flow wait for a unit again.
    void verification_ends_only_with_its_outcome() {
        go_to(flow->B4);
        QTRY_VERIFY(state().startsWith("B4:"));
        emit worker->sig_NoDevConn();
        // Gives the queue time to deliver the unplug, so the check that B4 holds is meaningful.
        QTest::qWait(20);
        QVERIFY(state().startsWith("B4:"));
        emit worker->sig_FwUploadedDiffers();
        emit worker->sig_NoDevConn();
        QTRY_VERIFY(state().startsWith("B1:"));
    }

    // The worker runs on while the GUI thread is busy: every report it made meanwhile is handled,
    // in order, by the state the flow is in when the report arrives, and the flow ends judging the
    // unit that is attached. Each row is what the worker reports in that case.
    void late_reports_are_handled_in_order_data() {
        // device_type is the type the flow ends up holding. It is 0 when no unit is attached,
        // because an unplug resets the record.
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("ends_in");
        QTest::addColumn<int>("device_type");
        QTest::newRow("unit unplugged after it was read")
            << QStringList{"DevConn 1 43 B4", "NoDevConn"} << "B1" << 0;
        QTest::newRow("unit swapped for another product after it was read")
            << QStringList{"DevConn 1 43 B4", "readingInfo", "NoDevConn", "DevConn 2 4 A1"} << "B8"
            << 4;
        // The flow asks for the verification of unit 1 after the worker saw unit 2: the worker
        // drops it, reports it as differing and reports unit 2 once more.
        QTest::newRow("verification asked for a unit already swapped")
            << QStringList{"DevConn 1 43 B5",   "readingInfo", "NoDevConn",     "DevConn 2 4 A1",
                           "FwUploadedDiffers", "NoDevConn",   "DevConn 2 4 A1"}
            << "B8" << 4;
        QTest::newRow("unit swapped while being verified")
            << QStringList{"DevConn 1 43 B5", "FwUploadedDiffers", "NoDevConn", "DevConn 2 43 B4"}
            << "B2" << 43;
    }
    void late_reports_are_handled_in_order() {
        QFETCH(QStringList, reports);
        QFETCH(QString, ends_in);
        QFETCH(int, device_type);
        // The reports are emitted from a separate thread, so each one is queued to the flow's
        // thread. Joining before the event loop runs means every report is waiting at once, as if
        // the GUI thread had been busy.
        std::thread worker_thread([&] {
            for (QString const& report : reports)
                emit_report(report);
        });
        worker_thread.join();

        // On failure, the message shows the state actually reached.
        QTRY_VERIFY2(state().startsWith(ends_in + ":"), qPrintable(state()));
        // After a pause the state must still hold, so no later report moves the flow on.
        QTest::qWait(20);
        QVERIFY2(state().startsWith(ends_in + ":"), qPrintable(state()));
        QCOMPARE(int(flow->device_info.device_type), device_type);
        // The serial "2" comes from the last DevConn report. It is empty when the last report left
        // no unit.
        QCOMPARE(flow->device_serial, device_type == 0 ? QString() : QString("2"));
    }

    void swapped_unit_is_judged_afresh() {
        go_to(flow->B2);
        QTRY_VERIFY(state().startsWith("B2:"));
        // The flow must judge the new unit as another product, not stay on the offer made for the
        // earlier one.
        emit worker->sig_readingInfo();
        emit worker->sig_NoDevConn();
        connect_unit({true, 4, "A1"});
        QTRY_VERIFY(state().startsWith("B8:"));
        QCOMPARE(int(flow->device_info.device_type), 4);
    }

    void debug_output() {
        MessageLog log;
        // Enabling debug output logs one info line, then a debug line for each emitted signal and
        // each state entered.
        flow->enable_debug_output();
        go_to(flow->B9);
        QTRY_VERIFY(state().startsWith("B9:"));
        emit worker->sig_NoDevConn();
        QTRY_VERIFY(state().startsWith("B1:"));
        QVERIFY(log.contains("info: SM_B: Add connections to show emitted signals"));
        QStringList const trace = log.starting_with("debug: SM_B:");
        // The B9 connect emits its three signals before the entry is logged. The unplug emits
        // UpgradeImpossible before B1 is entered.
        QCOMPARE(trace, QStringList({"debug: SM_B: /sig_DeviceConnected",
                                     "debug: SM_B: /sig_UpgradeImpossible",
                                     "debug: SM_B: /sig_DifferingRevision",
                                     "debug: SM_B: entered B9: Conn. to (DFU-SE) dev. with Empty "
                                     "OTP.",
                                     "debug: SM_B: /sig_UpgradeImpossible",
                                     "debug: SM_B: entered B1: No (DFU-SE) dev. conn."}));
        // The connect also logs the device record, here with type 0 and an empty revision.
        QVERIFY(log.contains("info: Device connected with:\nDeviceInfo:\n\tDevice type:\t0\n"
                             "\tFW_revision:\t\n"));
    }
};

// Runs with a core application and no window. The event loop still turns, which QTRY_VERIFY and
// the queued reports need.
QTEST_GUILESS_MAIN(FlowStateMachineTest)
#include "tst_flow_state_machine.moc"
