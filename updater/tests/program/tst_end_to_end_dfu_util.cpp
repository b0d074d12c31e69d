// The whole program with its carried dfu-util against the emulated unit: start-up as the
// program does it, the window offscreen, and Debian's dfu-util talking to an emulated STM32 boot
// loader. Each test function is one case and runs in a process of its own. After each case the
// unit's flash is checked byte for byte.

#include "emulated_unit.h"
#include "gui/progress_bar.h"
#include "presentation/screen.h"
#include "support/bar_trace.h"
#include "support/firmware_images.h"
#include "support/running_program.h"

#include "app/process_objects.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int case_timeout_ms = 60000;
QString const done = "Done. Disconnect USB cable.";

QString text(char const* id) {
    return RunningProgram::text(id);
}

using fixtures::carried_image;
using fixtures::image;
using fixtures::otp_of;

} // namespace

class EndToEndDfuUtilTest : public QObject {
    Q_OBJECT

    EmulatedUnit unit;
    RunningProgram program;
    QByteArray const older = image(43, "B4");

    QTemporaryDir records;

    bool start() {
        unit.apply_to_this_process();
        record_path = records.filePath("units.jsonl"); // as --record does
        return program.start(false);
    }
    // What the record file says of each outcome so far: "result reason exit_code".
    QStringList recorded() const {
        QFile file(records.filePath("units.jsonl"));
        QStringList told;
        if (!file.open(QIODevice::ReadOnly))
            return told;
        for (QByteArray const& line : file.readAll().split('\n')) {
            QJsonObject const record = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty())
                told << QStringLiteral("%1 %2 %3")
                            .arg(record.value("result").toString(),
                                 record.value("reason").toString(),
                                 record.value("exit_code").isNull()
                                     ? QStringLiteral("null")
                                     : QString::number(record.value("exit_code").toInt()));
        }
        return told;
    }
    void attach(QByteArray const& flash, QByteArray const& otp) {
        unit.set_flash(flash);
        unit.set_otp(otp);
    }
    bool unit_holds(QByteArray const& expected) const {
        return unit.flash().left(expected.size()) == expected;
    }
    bool nothing_written() const { return unit.events().filter("write").isEmpty(); }
    static void let_it_settle() { QTest::qWait(3000); }

    void click_install() {
        QTRY_VERIFY_WITH_TIMEOUT(program.offered(), case_timeout_ms);
        program.click_install();
        QTRY_COMPARE(program.bar()->format(), QString("Upgrading firmware"));
    }

private slots:
    void initTestCase() { QVERIFY(unit.is_valid()); }

    void older_revision_is_upgraded_and_verified() {
        attach(older, otp_of(43));
        QVERIFY(start());
        QTRY_COMPARE_WITH_TIMEOUT(program.status(), text("status_devRev").arg("an R7", "B4"),
                                  case_timeout_ms);
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), done, case_timeout_ms);
        QVERIFY(program.bar()->isVisible());
        QVERIFY(unit_holds(carried_image()));
        QCOMPARE(program.status(), text("status_devRev").arg("an R7", "B5"));
        QCOMPARE(recorded(), QStringList{"done verified null"});

        unit.set_units(0);
        QTRY_COMPARE_WITH_TIMEOUT(program.status(), text("status_noDev"), case_timeout_ms);
        QVERIFY(!program.offered());
        QVERIFY(program.bar()->isHidden());
    }

    void up_to_date_unit_is_verified_without_a_write() {
        attach(carried_image(), otp_of(43));
        QVERIFY(start());
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), done, case_timeout_ms);
        QVERIFY(nothing_written());
        QCOMPARE(program.upgrades_started, 0);
    }

    // The unit restarts before it answers the request to leave DFU mode: dfu-util reports a
    // failure, yet the image was written, and the read-back proves it.
    void leave_without_answer_is_still_verified() {
        attach(older, otp_of(43));
        unit.reset_before_leave_answer();
        QVERIFY(start());
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), done, case_timeout_ms);
        QVERIFY(unit_holds(carried_image()));
    }

    // A unit at an STM32F4 boot loader's pace and an image of a real firmware's size: the bar
    // shows dfu-util's own progress, so it follows the bytes the unit has written. dfu-util
    // redraws its bar at each 4 % (here each third block) and once a second; the bar moves on
    // between its redraws.
    void bar_follows_the_bytes_written() {
        constexpr int image_bytes = 75 * 2048;
        fixtures::ImageFiles const large = fixtures::carried_product_image_of_size(image_bytes);
        attach(older, otp_of(43));
        unit.delay_transfers(40);
        QVERIFY(start());
        QVERIFY(program.carry(large.bin, large.dfu));
        QTRY_VERIFY_WITH_TIMEOUT(program.offered(), case_timeout_ms);
        unit.clear_events();
        BarTrace const trace(
            program.bar(), Presentation::bar_text(Presentation::Phase::writing),
            [this] { return bytes_written(unit.events()); }, image_bytes);
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), done, case_timeout_ms);
        QVERIFY(unit_holds(large.bin));
        QVERIFY2(trace.samples > 100, qPrintable(QString::number(trace.samples)));
        QVERIFY(!trace.went_back);
        qInfo().noquote() << "worst sample:" << trace.worst_sample;
        QVERIFY2(trace.worst_gap <= 5.0, qPrintable(trace.worst_sample));
        QVERIFY(trace.full_at);
    }

    void corrupt_read_back_differs() {
        attach(older, otp_of(43));
        unit.corrupt_upload_at(EmulatedUnit::flash_address + 3000);
        QVERIFY(start());
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), QString("FW differs"), case_timeout_ms);
        QVERIFY(program.offered());
        QCOMPARE(program.verified, 0);
        QVERIFY(unit_holds(carried_image())); // the flash is right; only its reading was not
        QCOMPARE(program.status(), text("status_verifyFailed").arg("R7"));
    }

    void write_failing_midway_is_never_done() {
        attach(older, otp_of(43));
        unit.fail_downloads_after(1);
        QVERIFY(start());
        click_install();
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == "B2" || program.state() == "B7",
                                 case_timeout_ms);
        QTRY_VERIFY_WITH_TIMEOUT(program.offered(), case_timeout_ms);
        QCOMPARE(program.verified, 0);
        QVERIFY(program.bar()->format() != done);
        QVERIFY(!unit_holds(carried_image()));
        // Never the words of success over a partial image.
        QCOMPARE(program.status(), text("status_writeFailed").arg("R7").arg(74));

        QTRY_COMPARE_WITH_TIMEOUT(recorded(), QStringList{"failed write-exit-74 74"},
                                  case_timeout_ms);

        unit.clear_faults(); // the unit takes writes again: the next click upgrades it
        click_install();
        QTRY_COMPARE_WITH_TIMEOUT(program.bar()->format(), done, case_timeout_ms);
        QCOMPARE(program.status(), text("status_devRev").arg("an R7", "B5"));
        QVERIFY(unit_holds(carried_image()));
        // Each attempt has an outcome of its own.
        QCOMPARE(recorded(), (QStringList{"failed write-exit-74 74", "done verified null"}));
    }

    void units_that_are_not_offered_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("otp_type");
        QTest::addColumn<bool>("otp_unreadable");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QString>("told"); // the status text of a failure, if it is one
        QTest::addColumn<bool>("open_refused");
        QTest::newRow("blank OTP") << 1 << -1 << false << "B9"
                                   << "" << false;
        QTest::newRow("other product") << 1 << 4 << false << "B8"
                                       << "" << false;
        QTest::newRow("two units") << 2 << 43 << false << "B1"
                                   << "status_severalDevs" << false;
        QTest::newRow("unreadable OTP") << 1 << 43 << true << "B1"
                                        << "status_devUnreadable" << false;
        QTest::newRow("not accessible to this user") << 1 << 43 << false << "B1"
                                                     << "status_devNoAccess" << true;
    }
    void units_that_are_not_offered() {
        QFETCH(int, units);
        QFETCH(int, otp_type);
        QFETCH(bool, otp_unreadable);
        QFETCH(QString, judged);
        QFETCH(QString, told);
        QFETCH(bool, open_refused);
        attach(older, otp_type < 0 ? QByteArray(512, '\xFF') : otp_of(otp_type));
        unit.set_units(units);
        if (otp_unreadable)
            unit.fail_uploads_after(0, 2);
        if (open_refused)
            unit.refuse_open();
        QVERIFY(start());
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), judged, case_timeout_ms);
        let_it_settle();
        QCOMPARE(program.state(), judged);
        QVERIFY(!program.offered());
        QVERIFY(nothing_written());
        QVERIFY(unit_holds(older));
        if (told.isEmpty())
            return;
        QCOMPARE(program.status(), text(qPrintable(told)));

        // The cause gone (one unit left; the unreadable unit reconnected and readable), the
        // normal texts return.
        unit.set_units(0);
        unit.clear_faults();
        QTRY_COMPARE_WITH_TIMEOUT(program.status(), text("status_noDev"), case_timeout_ms);
        unit.set_units(1);
        QTRY_VERIFY_WITH_TIMEOUT(program.offered(), case_timeout_ms);
        QCOMPARE(program.status(), text("status_devRev").arg("an R7", "B4"));
    }

    void unplugging_in_connected_states_data() {
        QTest::addColumn<int>("otp_type");
        QTest::addColumn<QString>("judged");
        QTest::addColumn<QString>("record");
        QTest::newRow("upgrade offered") << 43 << "B2"
                                         << "offered upgrade-offered null";
        QTest::newRow("other product") << 4 << "B8"
                                       << "refused other-product null";
        QTest::newRow("blank OTP") << -1 << "B9"
                                   << "refused blank-otp null";
    }
    void unplugging_in_connected_states() {
        QFETCH(int, otp_type);
        QFETCH(QString, judged);
        QFETCH(QString, record);
        attach(older, otp_type < 0 ? QByteArray(512, '\xFF') : otp_of(otp_type));
        QVERIFY(start());
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), judged, case_timeout_ms);
        unit.set_units(0);
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QString("B1"), case_timeout_ms);
        QCOMPARE(program.status(), text("status_noDev"));
        QVERIFY(!program.offered());
        QVERIFY(nothing_written());
        QCOMPARE(recorded(), QStringList{record});
    }
};

QTEST_MAIN(EndToEndDfuUtilTest)
#include "tst_end_to_end_dfu_util.moc"
