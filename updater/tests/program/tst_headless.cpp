// The built program in headless mode, run as a separate process with its carried dfu-util
// against the emulated unit: what it reports on standard output, its exit status, and what
// reached the unit. Each case is a CTest entry of its own.

#include "emulated_unit.h"
#include "support/firmware_images.h"
#include "support/headless_program.h"
#include "support/process_signal.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int run_ms = 90000;
constexpr quint32 corrupt_address = 0x08001388;
QString const second_serial = "3591376B3235";

using fixtures::carried_image;
using fixtures::image;
using fixtures::otp_of;

enum Fault {
    no_fault,
    failing_write,
    differing_read_back,
    no_unit,
    never_back, // the written unit never comes back in DFU mode
    pulled_mid_write,
    two_units,
    no_access,
    unreadable,
};

QByteArray otp_for(int type) {
    return type < 0 ? QByteArray(512, '\xFF') : otp_of(type);
}

// The program against the emulated unit.
class HeadlessRun : public HeadlessProgram {
public:
    // With own_group, the program leads a process group of its own, as in a terminal.
    // With a wrapper, that command runs the program (e.g. "timeout 600").
    HeadlessRun(EmulatedUnit const& unit, QStringList const& args,
                QMap<QString, QString> const& changed = {}, QStringList const& removed = {},
                bool own_group = false, QStringList const& wrapper = {})
        : HeadlessProgram(UPDATER_PROGRAM, unit.environment(),
                          {args, changed, removed, own_group, wrapper}) {}
};

// Each dfu-util write begins by erasing the flash sector at 0x08000000.
int writes_to(EmulatedUnit const& unit) {
    return unit.events().filter("erase 0x08000000").size();
}

bool untouched(EmulatedUnit const& unit) {
    return unit.events().filter(QRegularExpression("erase|write")).isEmpty();
}

void set_fault(EmulatedUnit& unit, Fault fault) {
    switch (fault) {
    case failing_write:
        unit.fail_downloads_after(1);
        break;
    case differing_read_back:
        unit.corrupt_upload_at(corrupt_address);
        break;
    case no_unit:
        unit.set_units(0);
        break;
    case never_back:
        unit.set_absent_after_leave(1000000);
        break;
    case pulled_mid_write:
        unit.unplug_during_download(1);
        break;
    case two_units:
        unit.set_units(2);
        break;
    case no_access:
        unit.refuse_open();
        break;
    case unreadable:
        unit.fail_uploads_after(0, 2);
        break;
    case no_fault:
        break;
    }
}

// The --record file of a run: the line that was there before it, then one object per line.
QList<QJsonObject> records_in(QString const& path, QByteArray const& earlier) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const content = file.readAll();
    if (!content.startsWith(earlier) || !content.endsWith('\n'))
        return {QJsonObject{{"unreadable", QString::fromUtf8(content)}}};
    QList<QJsonObject> records;
    for (QByteArray const& line : content.mid(earlier.size()).split('\n'))
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    return records;
}

QJsonValue revision_value(QString const& revision) {
    return revision == "unknown" ? QJsonValue(QJsonValue::Null) : QJsonValue(revision);
}

QString sha256_of(QByteArray const& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What every record says of the tool and its image, and that its parts of time add up.
void verify_record_frame(QJsonObject const& record, QDateTime const& started) {
    QCOMPARE(record.value("tool_version").toString(), QString(UPDATER_VERSION));
    QCOMPARE(record.value("host").toString(), QSysInfo::machineHostName());
    QCOMPARE(record.value("image_revision").toString(), QString("B5"));
    QCOMPARE(record.value("image_sha256").toString(), sha256_of(carried_image()));
    QString const time = record.value("time").toString();
    QVERIFY2(time.endsWith('Z') && time.contains('.'), qPrintable(time));
    QDateTime const at = QDateTime::fromString(time, Qt::ISODateWithMs);
    QVERIFY(at >= started.addSecs(-1) && at <= QDateTime::currentDateTimeUtc());
    QJsonObject const seconds = record.value("seconds").toObject();
    double parts = 0;
    for (char const* part : {"judge", "write", "restart", "check"}) {
        QVERIFY2(seconds.value(part).isDouble() && seconds.value(part).toDouble() >= 0, part);
        parts += seconds.value(part).toDouble();
    }
    QVERIFY2(parts <= seconds.value("total").toDouble() + 0.005,
             qPrintable(QJsonDocument(seconds).toJson(QJsonDocument::Compact)));
}

QString summary_pattern(QString const& serial, QString const& before, QString const& after,
                        QString const& result) {
    return QString("^unit: serial=%1 product=R7 before=%2 after=%3 result=%4 seconds=\\d+\\.\\d$")
        .arg(serial, before, after, result);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class HeadlessTest : public QObject {
    Q_OBJECT

    EmulatedUnit unit;
    QByteArray const older = image(43, "B4");

    // One record for the unit's outcome, none for no unit: its result and reason as the result
    // line says them (an offer has none: "offered"), its revisions as the summary line's.
    void verify_record(QList<QJsonObject> const& records, QString const& result,
                       QString const& summary, QDateTime const& started) {
        bool const no_unit = result.startsWith("no-unit");
        QCOMPARE(records.size(), no_unit ? 0 : 1);
        if (no_unit)
            return;
        QJsonObject const record = records.first();
        QString const told = result.isEmpty() ? "offered reason=upgrade-offered" : result;
        QCOMPARE(record.value("result").toString() + " reason=" + record.value("reason").toString(),
                 told);
        bool const unusable = told.startsWith("unusable");
        QJsonValue const null(QJsonValue::Null);
        QCOMPARE(record.value("serial"), unusable ? null : QJsonValue(unit.serial()));
        QCOMPARE(record.value("exit_code"), told.contains("write-exit-74") ? QJsonValue(74) : null);
        if (!summary.isEmpty()) {
            QStringList const fields = summary.split(' ');
            QCOMPARE(record.value("product").toString(), QString("R7"));
            QCOMPARE(record.value("before"), revision_value(fields[0]));
            QCOMPARE(record.value("after"), revision_value(fields[1]));
        }
        verify_record_frame(record, started);
        bool const written = writes_to(unit) > 0;
        QCOMPARE(record.value("seconds").toObject().value("write").toDouble() > 0, written);
    }

private slots:
    void initTestCase() { QVERIFY(unit.is_valid()); }

    void first_unit_decides_the_exit_status_data() {
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<int>("otp_type"); // -1: blank
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("result");  // the result line, if any
        QTest::addColumn<QString>("summary"); // before, after and result of the summary line
        QTest::addColumn<QString>("says");    // the start of a status line told, if any
        QStringList const install{"--install", "--once"};
        QStringList const install_wait{"--install", "--once", "--wait", "4"};
        QTest::newRow("older revision is upgraded")
            << older << 43 << no_fault << install << 0 << 1 << "done reason=verified"
            << "B4 B5 done"
            << "status: Connected to an R7 with firmware version B4";
        QTest::newRow("up to date")
            << carried_image() << 43 << no_fault << install << 0 << 0 << "done reason=verified"
            << "B5 B5 done"
            << "";
        QTest::newRow("other product")
            << older << 4 << no_fault << install << 2 << 0 << "refused reason=other-product"
            << ""
            << "status: This is a Zeno-5. This tool upgrades the R7 Vantix only. The unit was not "
               "changed";
        QTest::newRow("blank OTP")
            << older << -1 << no_fault << install << 2 << 0 << "refused reason=blank-otp"
            << ""
            << "status: This unit has no identity record, so it cannot be upgraded here.";
        QTest::newRow("failed write")
            << older << 43 << failing_write << install << 1 << 1 << "failed reason=write-exit-74"
            << ""
            << "";
        QTest::newRow("differing read-back") << older << 43 << differing_read_back << install << 1
                                             << 1 << "failed reason=check-differs"
                                             << "B4 B5 failed"
                                             << "";
        QTest::newRow("differing read-back of a unit not written")
            << carried_image() << 43 << differing_read_back << QStringList{"--once"} << 1 << 0
            << "failed reason=check-differs"
            << "B5 B5 failed"
            << "";
        QTest::newRow("written unit never comes back")
            << older << 43 << never_back << install_wait << 1 << 1 << "failed reason=not-back"
            << "B4 unknown failed"
            << "";
        QTest::newRow("pulled during the write") << older << 43 << pulled_mid_write << install_wait
                                                 << 1 << 1 << "failed reason=write-exit-74"
                                                 << "B4 unknown failed"
                                                 << "";
        QTest::newRow("without install only the offer")
            << older << 43 << no_fault << QStringList{"--once"} << 5 << 0 << ""
            << "B4 B4 offered"
            << "";
        QTest::newRow("no unit")
            << older << 43 << no_unit << install_wait << 3 << 0 << "no-unit reason=wait-limit"
            << ""
            << "status: No unit found. The USB cable must have a 'Micro B' plug";
        QTest::newRow("two units")
            << older << 43 << two_units << install_wait << 6 << 0 << "unusable reason=several-units"
            << ""
            << "";
        QTest::newRow("no access")
            << older << 43 << no_access << install_wait << 6 << 0 << "unusable reason=no-access"
            << ""
            << "";
        QTest::newRow("unreadable")
            << older << 43 << unreadable << install_wait << 6 << 0 << "unusable reason=unreadable"
            << ""
            << "";
    }
    void first_unit_decides_the_exit_status() {
        QFETCH(QByteArray, flash);
        QFETCH(int, otp_type);
        QFETCH(Fault, fault);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(int, writes);
        QFETCH(QString, result);
        QFETCH(QString, summary);
        QFETCH(QString, says);
        unit.set_flash(flash);
        unit.set_otp(otp_for(otp_type));
        set_fault(unit, fault);
        // A record file with a line of an earlier run, which stays.
        QTemporaryDir records;
        QString const record_path = records.filePath("units.jsonl");
        QByteArray const earlier = "{\"result\":\"done\",\"serial\":\"earlier\"}\n";
        QFile earlier_file(record_path);
        QVERIFY(earlier_file.open(QIODevice::WriteOnly) && earlier_file.write(earlier) > 0);
        earlier_file.close();
        QDateTime const started = QDateTime::currentDateTimeUtc();

        HeadlessRun run(unit, args + QStringList{"--record", record_path});
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY(run.ended_normally());
        QVERIFY2(run.exit_code() == status, qPrintable(run.problems()));
        verify_record(records_in(record_path, earlier), result, summary, started);

        QCOMPARE(writes_to(unit), writes);
        if (writes == 0)
            QVERIFY2(untouched(unit), qPrintable(unit.events().join('\n')));
        // Written and verified, or not written at all: only a write cut by the unit's own fault
        // leaves part of an image.
        if (status == 0 || fault == never_back)
            QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        QStringList const results = run.lines_starting("result: ");
        QCOMPARE(results, result.isEmpty() ? QStringList() : QStringList{"result: " + result});
        if (!summary.isEmpty()) {
            QStringList const fields = summary.split(' ');
            QStringList const summaries = run.lines_starting("unit: ");
            QCOMPARE(summaries.size(), 1);
            QVERIFY2(summaries.first().contains(QRegularExpression(
                         summary_pattern(unit.serial(), fields[0], fields[1], fields[2]))),
                     qPrintable(summaries.first()));
        }
        if (!says.isEmpty())
            QVERIFY2(!run.lines_starting(says).isEmpty(), qPrintable(run.problems()));
        if (status == 5)
            QVERIFY(run.lines().contains("offer: yes"));
        if (status == 3 || status == 6)
            QVERIFY2(run.clock.elapsed() < 20000, qPrintable(QString::number(run.clock.elapsed())));
        QVERIFY2(run.lines().filter(QRegularExpression("<|>")).isEmpty(),
                 qPrintable(run.problems()));
    }

    // dfu-util's own progress, one line a second at most per phase: increasing, ending at 100 %.
    void reports_the_progress_of_both_transfers() {
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        unit.delay_transfers(40);
        HeadlessRun run(unit, {"--install", "--once"});
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 0, qPrintable(run.problems()));
        for (QString const phase : {"write", "check"}) {
            QStringList const lines = run.lines_starting("progress: " + phase + " ");
            QVERIFY2(!lines.isEmpty(), qPrintable(run.problems()));
            QCOMPARE(lines.last(), "progress: " + phase + " 100%");
            int last = -1;
            for (QString const& line : lines) {
                int const percent = line.section(' ', 2).chopped(1).toInt();
                QVERIFY2(percent > last, qPrintable(lines.join('\n')));
                last = percent;
            }
        }
        QStringList const order = run.lines().filter(QRegularExpression("^(phase|progress): "));
        QVERIFY2(order.indexOf("progress: write 100%") <
                     order.indexOf("phase: Restarting the unit"),
                 qPrintable(order.join('\n')));
    }

    // Every attached unit at once, each judged, written and checked as the only one would be:
    // an R7 on B4, an R7 on B4 whose write fails, and another product.
    void parallel_station_serves_every_unit_at_once() {
        unit.set_units(3);
        for (int number : {1, 2, 3})
            unit.set_flash(older, number);
        unit.set_otp(otp_of(43), 1);
        unit.set_otp(otp_of(43), 2);
        unit.set_otp(otp_of(4), 3);
        unit.fail_downloads_after(1, 2);
        QTemporaryDir records;
        QString const record_path = records.filePath("units.jsonl");
        QDateTime const started = QDateTime::currentDateTimeUtc();

        HeadlessRun run(unit, {"--install", "--once", "--parallel", "--record", record_path});
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 1, qPrintable(run.problems())); // one failed
        QStringList const told = {"done reason=verified", "failed reason=write-exit-74",
                                  "refused reason=other-product"};
        QList<QJsonObject> const recorded = records_in(record_path, {});
        QCOMPARE(recorded.size(), 3);
        for (int number : {1, 2, 3}) {
            QString const prefix = "unit=" + unit.serial(number) + " ";
            QCOMPARE(run.lines_starting(prefix + "result: "),
                     QStringList{prefix + "result: " + told[number - 1]});
            auto const record = std::find_if(recorded.begin(), recorded.end(), [&](auto& r) {
                return r.value("serial").toString() == unit.serial(number);
            });
            QVERIFY(record != recorded.end());
            QCOMPARE(record->value("result").toString() +
                         " reason=" + record->value("reason").toString(),
                     told[number - 1]);
            verify_record_frame(*record, started);
        }
        QVERIFY2(run.lines().filter(QRegularExpression("^(?!unit=)")).isEmpty(),
                 qPrintable(run.problems()));
        QCOMPARE(unit.flash(1).left(carried_image().size()), carried_image());
        QVERIFY(unit.flash(2).left(carried_image().size()) != carried_image());
        QCOMPARE(unit.flash(3).left(older.size()), older);
        QVERIFY(unit.events(3).filter(QRegularExpression("erase|write")).isEmpty());
    }

    // -S could not tell two units with one serial number apart: neither is ever written.
    void parallel_station_never_writes_a_shared_serial() {
        unit.set_units(3);
        for (int number : {1, 2, 3}) {
            unit.set_flash(older, number);
            unit.set_otp(otp_of(43), number);
        }
        unit.set_serial(unit.serial(2), 3);
        QTemporaryDir records;
        QString const record_path = records.filePath("units.jsonl");
        HeadlessRun run(unit, {"--install", "--once", "--parallel", "--record", record_path});
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 6, qPrintable(run.problems()));
        QList<QJsonObject> const recorded = records_in(record_path, {});
        QVERIFY(std::any_of(recorded.begin(), recorded.end(), [&](QJsonObject const& record) {
            return record.value("serial").toString() == unit.serial(2) &&
                   record.value("result").toString() == "unusable" &&
                   record.value("reason").toString() == "shared-serial";
        }));
        QString const shared = "unit=" + unit.serial(2) + " ";
        QCOMPARE(run.lines_starting(shared + "result: "),
                 QStringList{shared + "result: unusable reason=shared-serial"});
        QString const first = "unit=" + unit.serial(1) + " ";
        QCOMPARE(run.lines_starting(first + "result: "),
                 QStringList{first + "result: done reason=verified"});
        for (int number : {2, 3})
            QVERIFY(unit.events(number).filter(QRegularExpression("erase|write")).isEmpty());
    }

    // A signal while two units are written lets both writes finish: neither is cut off.
    void parallel_station_lets_every_write_finish_on_a_signal() {
        unit.set_units(2);
        for (int number : {1, 2}) {
            unit.set_flash(older, number);
            unit.set_otp(otp_of(43), number);
        }
        unit.delay_transfers(20);
        HeadlessRun run(unit, {"--install", "--parallel"});
        for (int number : {1, 2})
            QTRY_VERIFY_WITH_TIMEOUT(
                !run.lines_starting("unit=" + unit.serial(number) + " progress: write ").isEmpty(),
                run_ms);
        QVERIFY(send_signal(run.process.processId(), SIGTERM));
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 1, qPrintable(run.problems())); // written, not checked
        for (int number : {1, 2}) {
            QString const prefix = "unit=" + unit.serial(number) + " ";
            QCOMPARE(run.lines_starting(prefix + "result: "),
                     QStringList{prefix + "result: failed reason=stopped-before-check"});
            QCOMPARE(unit.flash(number).left(carried_image().size()), carried_image());
        }
    }

    // A unit plugged while the others are being written is served as well.
    void parallel_station_takes_a_unit_plugged_meanwhile() {
        unit.set_units(2);
        for (int number : {1, 2, 3}) {
            unit.set_flash(older, number);
            unit.set_otp(otp_of(43), number);
        }
        unit.delay_transfers(20);
        HeadlessRun run(unit, {"--install", "--parallel"});
        QString const first = "unit=" + unit.serial(1) + " ";
        QTRY_VERIFY_WITH_TIMEOUT(!run.lines_starting(first + "progress: write ").isEmpty(), run_ms);
        unit.set_units(3);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines_starting("unit=[0-9A-F]+ unit: ").size(), 3, run_ms);
        QVERIFY(send_signal(run.process.processId(), SIGTERM));
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 0, qPrintable(run.problems()));
        for (int number : {1, 2, 3}) {
            QString const prefix = "unit=" + unit.serial(number) + " ";
            QCOMPARE(run.lines_starting(prefix + "result: "),
                     QStringList{prefix + "result: done reason=verified"});
            QCOMPARE(unit.flash(number).left(carried_image().size()), carried_image());
        }
    }

    void station_serves_units_one_after_another() {
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        HeadlessRun run(unit, {"--install"});
        QString const first_serial = unit.serial();
        QTRY_COMPARE_WITH_TIMEOUT(run.lines_starting("unit: ").size(), 1, run_ms);

        unit.set_units(0);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines().last(), QString("phase: none"), run_ms);
        unit.set_serial(second_serial);
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        unit.clear_events();
        unit.set_units(1);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines_starting("unit: ").size(), 2, run_ms);

        QVERIFY(send_signal(run.process.processId(), SIGTERM));
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 0, qPrintable(run.problems()));
        QStringList const summaries = run.lines_starting("unit: ");
        QCOMPARE(summaries.size(), 2);
        QVERIFY2(summaries[0].contains(
                     QRegularExpression(summary_pattern(first_serial, "B4", "B5", "done"))),
                 qPrintable(summaries[0]));
        QVERIFY2(summaries[1].contains(
                     QRegularExpression(summary_pattern(second_serial, "B4", "B5", "done"))),
                 qPrintable(summaries[1]));
        QCOMPARE(writes_to(unit), 1);
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
    }

    // Ctrl-C in a terminal signals the whole foreground group. The running write is let finish
    // (dfu-util is in a group of its own), then the program ends; it was not checked, which is
    // a failure. A second Ctrl-C more than a second later ends at once, saying that the unit
    // keeps a partial image.
    void interrupted_during_the_write_data() {
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("write_complete");
        QTest::newRow("once") << 1 << "Ending once the running write or read-back has finished"
                              << "result: failed reason=stopped-before-check" << true;
        QTest::newRow("twice") << 2 << "the unit keeps a partial image"
                               << "result: failed reason=stopped" << false;
    }
    void interrupted_during_the_write() {
        QFETCH(int, interrupts);
        QFETCH(QString, told);
        QFETCH(QString, result);
        QFETCH(bool, write_complete);
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        unit.delay_transfers(150); // the write lasts seconds
        HeadlessRun run(unit, {"--install", "--once", "-l"}, {}, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter("write 0x08000000").isEmpty(), run_ms);
        for (int i = 0; i < interrupts; ++i) {
            if (i > 0)
                QTest::qWait(1200); // a later request, not a repeat of the first
            QVERIFY(send_signal_to_group(run.process.processId(), SIGINT));
            QTRY_VERIFY_WITH_TIMEOUT(run.errors().count("Received signal") == i + 1, run_ms);
        }

        QVERIFY(run.finished());
        QVERIFY(run.ended_normally());
        QCOMPARE(run.exit_code(), 1); // not verified
        QVERIFY2(run.errors().contains(told), qPrintable(run.problems()));
        QCOMPARE(unit.flash().left(carried_image().size()) == carried_image(), write_complete);
        QCOMPARE(run.lines_starting("result: "), QStringList{result});
        // Without a window the way to end at once is a signal; the unit was not read again.
        QVERIFY2(!run.lines_starting("status: Finishing the write or check before the tool ends: "
                                     "do not disconnect the unit. Send the signal again")
                      .isEmpty(),
                 qPrintable(run.problems()));
        QStringList const summaries = run.lines_starting("unit: ");
        QCOMPARE(summaries.size(), 1);
        QVERIFY2(summaries.first().contains(" before=B4 after=unknown "),
                 qPrintable(summaries.first()));
    }

    // GNU timeout passes a signal it receives on to the program and then to its process group:
    // two deliveries of one request (the kernel merges them when the program has not run in
    // between), which let the running write finish.
    void ended_by_timeout_during_the_write() {
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        unit.delay_transfers(150); // the write lasts seconds
        HeadlessRun run(unit, {"--install", "--once"}, {}, {}, false, {"timeout", "600"});
        QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter("write 0x08000000").isEmpty(), run_ms);
        QVERIFY(send_signal(run.process.processId(), SIGTERM)); // to timeout itself

        QVERIFY(run.finished());
        QCOMPARE(run.exit_code(), 1); // written, not checked
        int const received = run.errors().count("Received signal");
        QVERIFY2(received == 1 || run.errors().count("again within a second") == received - 1,
                 qPrintable(run.problems()));
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        QCOMPARE(run.lines_starting("result: "),
                 QStringList{"result: failed reason=stopped-before-check"});
    }

    // A signal while a unit that was not written in this run is being checked: the check runs
    // to its end, and a check that failed ends in 1.
    void signal_during_a_check_that_fails() {
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        unit.corrupt_upload_at(corrupt_address);
        unit.delay_transfers(300);
        HeadlessRun run(unit, {"--install"});
        QTRY_VERIFY_WITH_TIMEOUT(!unit.events().filter("read 0x08000800").isEmpty(), run_ms);
        QVERIFY(send_signal(run.process.processId(), SIGTERM));

        QVERIFY(run.finished());
        QCOMPARE(run.exit_code(), 1);
        QCOMPARE(run.lines_starting("result: "),
                 QStringList{"result: failed reason=check-differs"});
        QCOMPARE(writes_to(unit), 0);
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
    }

    // A signal after the install was asked for but before the write has begun: nothing is
    // written (the worker may be polling, or listing the unit once more before the write).
    void signal_after_the_offer_before_the_write() {
        unit.set_flash(older);
        unit.set_otp(otp_of(43));
        unit.hold();
        HeadlessRun run(unit, {"--install"});
        // Every run waits at its end and is let pass until the flow has asked for the write (it
        // says so before the worker hears of it): the next run, the listing before the write,
        // then waits.
        QElapsedTimer clock;
        clock.start();
        while (!run.lines().contains("phase: Upgrading firmware") && clock.elapsed() < run_ms) {
            qint64 const held = unit.held_run();
            run.process.waitForReadyRead(0); // what the program printed before that run ended
            if (held != 0 && !run.lines().contains("phase: Upgrading firmware"))
                unit.pass(held);
            QTest::qWait(5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(unit.held_run() != 0, run_ms);
        QVERIFY(send_signal(run.process.processId(), SIGTERM));
        QTRY_VERIFY_WITH_TIMEOUT(run.errors().contains("Received signal"), run_ms);
        unit.release();

        QVERIFY(run.finished());
        QVERIFY2(untouched(unit), qPrintable(unit.events().join('\n')));
        QCOMPARE(unit.flash().left(older.size()), older);
        QCOMPARE(run.exit_code(), 1); // an upgrade under way has no outcome
        QCOMPARE(run.lines_starting("result: "),
                 QStringList{"result: failed reason=stopped-before-write"});
    }

    void runs_without_a_display() {
        unit.set_flash(carried_image());
        unit.set_otp(otp_of(43));
        HeadlessRun run(unit, {"--once"}, {{"QT_QPA_PLATFORM", "xcb"}, {"QT_DEBUG_PLUGINS", "1"}},
                        {"DISPLAY", "WAYLAND_DISPLAY"});
        QVERIFY2(run.finished(), qPrintable(run.problems()));
        QVERIFY2(run.exit_code() == 0, qPrintable(run.problems()));
        QVERIFY(run.lines().contains("result: done reason=verified"));
        QVERIFY2(!run.errors().contains("/platforms"), qPrintable(run.errors().right(3000)));
    }
};

QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
