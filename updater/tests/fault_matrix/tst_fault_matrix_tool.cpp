// The fault matrix, faults of dfu-util itself: the whole program as a separate process, with the
// stand-in script in place of dfu-util where the fault cannot be made otherwise (missing, not
// executable, exit codes, garbage, a hang, a longer read-back), and with its carried dfu-util
// against the emulated unit where it can (killed mid-command). One row per fault, each a process
// of its own. Every row checks what the user sees while the fault lasts, that the program goes
// on working once it is gone (ending with a verified upgrade), that writes follow clicks only,
// that "Done" is only shown over a read-back equal to the carried image, and that the program
// ends in order. docs/fault_matrix.md lists the rows and what the program did.

#include "support/fake_dfu_util.h"
#include "support/fault_matrix.h"
#include "support/pseudo_random.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace matrix;

namespace {

QString const serial = "3276386A3139";
constexpr int ex_ioerr = 74;
constexpr int hang_seconds = 600; // for ever, as far as a row is concerned
// Past the 30 s bound of a whole listing or read; a write printing every 5 s is never silent
// that long.
constexpr int long_write_lines = 7;
constexpr int long_write_interval_seconds = 5;
constexpr int long_write_seconds = long_write_lines * long_write_interval_seconds;
// Slow enough that a command is surely still running when the test looks for it in /proc.
constexpr int slow_transfer_ms = 60;

// What the window shows while a fault lasts.
enum class Meanwhile {
    no_unit,
    unreadable, // a unit is found but cannot be read
    offered_unknown_revision,
    offered_again,
    write_failed,  // offered again, saying that the write failed
    write_stalled, // offered again, saying that the write was stopped: the unit stopped answering
    differs,
};

bool shows(WindowView const& view, Meanwhile expected) {
    switch (expected) {
    case Meanwhile::no_unit:
        return shows_no_unit(view);
    case Meanwhile::unreadable:
        return shows_unit_problem(view, "status_devUnreadable");
    case Meanwhile::offered_unknown_revision:
        return view.state == "B2" && offers_upgrade(view, unknown_revision_status());
    case Meanwhile::offered_again:
        return view.state == "B2" && offers_upgrade(view, revision_status("B4"));
    case Meanwhile::write_failed:
        return view.state == "B2" && tells_write_failed(view) && !view.bar_visible;
    case Meanwhile::write_stalled:
        return view.state == "B2" && view.offered && !view.bar_visible &&
               view.status == status_text("status_writeStalled").arg("R7");
    case Meanwhile::differs:
        return shows_differs(view);
    }
    return false;
}

// A unit of the carried firmware's product, as the stand-in plays it.
void attach_unit(FakeDfuUtil& fake, QByteArray const& flash) {
    fake.set_otp(otp_of(43));
    fake.set_flash(flash);
    fake.attach({serial});
}

int runs_of(FakeDfuUtil const& fake, QString const& part) {
    return fake.calls().filter(part).size();
}

// Runs follow each other: once two more have started, one began and ended after now.
bool wait_for_a_whole_run(FakeDfuUtil const& fake) {
    int const target = fake.calls().size() + 2;
    return eventually([&] { return fake.calls().size() >= target; });
}

// Garbage lines without NUL: control characters, carriage returns, bytes that are no UTF-8.
QByteArray garbage_lines(int lines, quint32 seed) {
    QByteArray text;
    for (int line = 0; line < lines; ++line) {
        QByteArray bytes = fixtures::pseudo_random_bytes(40 + line * 7, seed + quint32(line));
        bytes.replace('\0', '\x01').replace('\n', '\r');
        text += bytes + '\n';
    }
    return text;
}

QString copy_of_stand_in(QTemporaryDir const& dir, QFile::Permissions permissions) {
    QString const path = dir.filePath("dfu-util");
    QFile::remove(path);
    QFile::copy(stand_in_script(), path);
    QFile::setPermissions(path, permissions);
    return path;
}

QFile::Permissions const executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
QFile::Permissions const not_executable = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class FaultMatrixToolTest : public QObject {
    Q_OBJECT

    // The end of every row: the user upgrades (unless the unit was verified at once) and the
    // program verifies. Called when the window shows the unit's current state.
    static bool upgrade_and_verify(ProgramProcess& program) {
        if (program.window().shows_done())
            return true;
        if (!program.window().offered)
            return false;
        program.click();
        return eventually([&] { return program.window().shows_done(); });
    }

private slots:
    // The program cannot start dfu-util: it is gone from the temporary directory, or it lost
    // its execute permission. Each command fails as a program that could not be started (-1).
    void tool_that_cannot_be_started_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }
    void tool_that_cannot_be_started() {
        QFETCH(bool, present);
        FakeDfuUtil fake;
        attach_unit(fake, older_image());
        QTemporaryDir tool_dir;
        QString tool = tool_dir.filePath("dfu-util");
        if (present)
            tool = copy_of_stand_in(tool_dir, not_executable);
        ProgramProcess program(program_path(), environment_with_stand_in(tool));
        QVERIFY(program.start());

        QTest::qWait(settle_ms);
        QVERIFY(shows_no_unit(program.window()));
        QCOMPARE(fake.calls(), QStringList());
        QVERIFY(program.log().contains("Exit with -1 from"));

        copy_of_stand_in(tool_dir, executable);
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
        QVERIFY(upgrade_and_verify(program));
        QCOMPARE(runs_of(fake, " -D "), 1);
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // One command of dfu-util fails with an exit code (74, as dfu-util on an I/O error) while
    // the others work.
    void tool_exiting_non_zero_data() {
        QTest::addColumn<QString>("exit_file");
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<bool>("click");
        QTest::addColumn<int>("meanwhile");
        QTest::newRow("listing") << "list_exit" << older_image() << false
                                 << int(Meanwhile::no_unit);
        QTest::newRow("OTP read") << "otp_exit" << older_image() << false
                                  << int(Meanwhile::unreadable);
        QTest::newRow("information read")
            << "info_exit" << older_image() << false << int(Meanwhile::offered_unknown_revision);
        QTest::newRow("write") << "download_exit" << older_image() << true
                               << int(Meanwhile::write_failed);
        QTest::newRow("read-back")
            << "read_back_exit" << carried_image() << false << int(Meanwhile::differs);
    }
    void tool_exiting_non_zero() {
        QFETCH(QString, exit_file);
        QFETCH(QByteArray, flash);
        QFETCH(bool, click);
        QFETCH(int, meanwhile);
        FakeDfuUtil fake;
        attach_unit(fake, flash);
        fake.set_exit(exit_file, ex_ioerr, "dfu-util: Cannot open DFU device\n");
        ProgramProcess program(program_path(), environment_with_stand_in(stand_in_script()));
        QVERIFY(program.start());
        if (click) {
            QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
            program.click();
            QTRY_VERIFY_WITH_TIMEOUT(program.upgrades_started() == 1, flow_ms);
        }

        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile(meanwhile)), flow_ms);
        QVERIFY(wait_for_a_whole_run(fake));
        QTest::qWait(settle_ms);
        QVERIFY(shows(program.window(), Meanwhile(meanwhile)));
        QVERIFY(program.log().contains(QString("Exit with %1 from").arg(ex_ioerr)));
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(runs_of(fake, " -D "), click ? 1 : 0);
        if (exit_file == "list_exit")
            QCOMPARE(runs_of(fake, "-a 2"), 0); // a failed listing shows no unit to read
        if (exit_file == "otp_exit")
            QCOMPARE(runs_of(fake, "-a 2"), 1); // an unreadable unit is not read again

        // Once dfu-util works again, the unit plugged in anew is judged and upgraded.
        fake.set_exit(exit_file, 0);
        fake.attach({});
        QVERIFY(wait_for_a_whole_run(fake));
        QTRY_VERIFY_WITH_TIMEOUT(shows_no_unit(program.window()), flow_ms);
        attach_unit(fake, fake.flash());
        // A failed write stays told until a write succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again) ||
                                     shows(program.window(), Meanwhile::write_failed) ||
                                     program.window().shows_done(),
                                 flow_ms);
        QVERIFY(upgrade_and_verify(program));
        QCOMPARE(runs_of(fake, " -D "), program.upgrades_started());
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // dfu-util prints garbage: binary bytes with NULs and no UTF-8 instead of a listing, a NUL
    // ahead of the listing (the output is read up to the first NUL), or lines of garbage ahead of
    // the output of every command, which the listing's line-anchored parsing passes over.
    void tool_printing_garbage_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QByteArray>("ahead_of_every_output");
        QTest::addColumn<bool>("unit_found");
        QByteArray const listing = FakeDfuUtil::unit_listing(serial).toUtf8();
        QTest::newRow("instead of the listing")
            << fixtures::pseudo_random_bytes(65536, 7) << QByteArray() << false;
        QTest::newRow("NUL ahead of the listing") << listing << QByteArray("\0\n", 2) << false;
        QTest::newRow("lines ahead of every output") << listing << garbage_lines(50, 9) << true;
    }
    void tool_printing_garbage() {
        QFETCH(QByteArray, listing);
        QFETCH(QByteArray, ahead_of_every_output);
        QFETCH(bool, unit_found);
        FakeDfuUtil fake;
        attach_unit(fake, older_image());
        fake.put("list", listing);
        fake.put("garbage", ahead_of_every_output);
        ProgramProcess program(program_path(), environment_with_stand_in(stand_in_script()));
        QVERIFY(program.start());

        if (!unit_found) {
            QVERIFY(wait_for_a_whole_run(fake));
            QTest::qWait(settle_ms);
            QVERIFY(shows_no_unit(program.window()));
            QCOMPARE(runs_of(fake, "-a 2"), 0);
            fake.remove("garbage");
            attach_unit(fake, older_image());
        }
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
        QVERIFY(upgrade_and_verify(program));
        QCOMPARE(runs_of(fake, " -D "), 1);
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // A dfu-util run that never ends (a wedged unit) is ended past its bound, with its process
    // group, and told as that step's failure; the unit stays in DFU mode, and once it answers
    // again it is upgraded. The bounds are shortened for the row: 3 s for a listing or a read,
    // 3 s of silence for a write.
    void tool_hanging_data() {
        QTest::addColumn<QString>("sleeping");
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<QString>("logged");
        QTest::newRow("OTP read") << "otp_sleep" << int(Meanwhile::unreadable)
                                  << "did not end within 3 s";
        QTest::newRow("write") << "download_sleep" << int(Meanwhile::write_stalled)
                               << "printed nothing for 3 s";
    }
    void tool_hanging() {
        QFETCH(QString, sleeping);
        QFETCH(int, meanwhile);
        QFETCH(QString, logged);
        FakeDfuUtil fake;
        attach_unit(fake, older_image());
        fake.put(sleeping, QByteArray::number(hang_seconds));
        QProcessEnvironment env = environment_with_stand_in(stand_in_script());
        env.insert("FAULT_MATRIX_BOUNDS", "3000,3000");
        ProgramProcess program(program_path(), env);
        QVERIFY(program.start());
        if (sleeping == "download_sleep") {
            QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
            program.click();
        }

        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile(meanwhile)), flow_ms);
        QVERIFY2(program.log().contains(logged), qPrintable(program.log().right(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(program.children().isEmpty(), flow_ms); // no dfu-util left
        QCOMPARE(runs_of(fake, " -D "), sleeping == "download_sleep" ? 1 : 0);

        fake.remove(sleeping); // it answers again
        fake.attach({});
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::no_unit), flow_ms);
        attach_unit(fake, older_image());
        // A write that failed is told for that unit until a write succeeds.
        Meanwhile const offered = Meanwhile(meanwhile) == Meanwhile::write_stalled
                                      ? Meanwhile::write_stalled
                                      : Meanwhile::offered_again;
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), offered), flow_ms);
        program.click();
        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(), flow_ms);
        QCOMPARE(fake.flash(), carried_image());
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The write takes longer than a listing or read may take in all, printing as it goes, then
    // ends well: a write is held only to its silence, so it is not cut; the window stays
    // responsive.
    void write_longer_than_the_bound_of_reads() {
        FakeDfuUtil fake;
        attach_unit(fake, older_image());
        fake.put("download_progress", QStringLiteral("%1 %2")
                                          .arg(long_write_lines)
                                          .arg(long_write_interval_seconds)
                                          .toUtf8());
        ProgramProcess program(program_path(), environment_with_stand_in(stand_in_script()));
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
        program.click();
        QTRY_COMPARE_WITH_TIMEOUT(program.window().state, QString("B3"), flow_ms);
        int const bar_at_start = program.window().bar_value;

        QTest::qWait(31000); // the write has now run for longer than 30 s
        WindowView const during = program.window();
        QCOMPARE(during.state, QString("B3"));
        QCOMPARE(during.bar, QString("Upgrading firmware"));
        QVERIFY(during.bar_visible);
        QVERIFY(during.bar_value > bar_at_start); // the window went on while the worker waited
        QVERIFY(!program.children().isEmpty());   // the write still runs

        QTRY_VERIFY_WITH_TIMEOUT(program.window().shows_done(),
                                 flow_ms + long_write_seconds * 1000);
        QVERIFY(!program.log().contains("Time-out:"));
        QCOMPARE(fake.flash(), carried_image());
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // The read-back holds more bytes than the carried image (dfu-util's -U with a length never
    // does that; the stand-in does).
    void read_back_longer_than_the_image() {
        FakeDfuUtil fake;
        attach_unit(fake, carried_image());
        fake.put("read_back_padding", "\xFF");
        ProgramProcess program(program_path(), environment_with_stand_in(stand_in_script()));
        QVERIFY(program.start());

        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::differs), flow_ms);
        QCOMPARE(program.window().status, verification_failed_status());
        QVERIFY(!program.ever_showed_done());

        fake.remove("read_back_padding");
        QVERIFY(upgrade_and_verify(program));
        QCOMPARE(runs_of(fake, " -D "), 1);
        MATRIX_VERIFY_PROMISES(program, runs_of(fake, " -D "));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }

    // dfu-util is killed (SIGKILL) while it works with a slow unit, after it has touched the
    // unit: the command counts as failed (-1) and the unit is judged by what it then holds.
    void tool_killed_mid_command_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("after_event"); // kill once the unit logged this
        QTest::addColumn<int>("meanwhile");
        QTest::newRow("OTP read") << command::otp_read() << older_image() << false << QString()
                                  << int(Meanwhile::unreadable);
        QTest::newRow("information read") << command::information_read() << older_image() << false
                                          << QString() << int(Meanwhile::offered_unknown_revision);
        QTest::newRow("write") << command::write() << older_image() << true << "write 0x08000000"
                               << int(Meanwhile::differs);
        QTest::newRow("read-back") << command::read_back() << carried_image() << false
                                   << "read 0x08000800" << int(Meanwhile::differs);
    }
    void tool_killed_mid_command() {
        QFETCH(QString, command);
        QFETCH(QByteArray, flash);
        QFETCH(bool, click);
        QFETCH(QString, after_event);
        QFETCH(int, meanwhile);
        EmulatedUnit unit;
        unit.set_flash(flash);
        unit.set_otp(otp_of(43));
        unit.delay_transfers(slow_transfer_ms);
        ProgramProcess program(program_path(), environment_for(unit));
        QVERIFY(program.start());
        if (click) {
            QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
            program.click();
        }
        QVERIFY(kill_command(program, command, [&] {
            return after_event.isEmpty() || !unit.events().filter(after_event).isEmpty();
        }));

        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile(meanwhile)), flow_ms);
        QTest::qWait(settle_ms);
        QVERIFY(shows(program.window(), Meanwhile(meanwhile)));
        QVERIFY(program.log().contains("Exit with -1 from"));
        QVERIFY(!program.ever_showed_done());
        QCOMPARE(writes_to(unit), click ? 1 : 0);

        if (Meanwhile(meanwhile) == Meanwhile::unreadable) { // plugged in anew, read again
            unit.set_units(0);
            QVERIFY(wait_for_a_whole_run(unit));
            unit.set_units(1);
            QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), Meanwhile::offered_again), flow_ms);
        }
        QVERIFY(upgrade_and_verify(program));
        QCOMPARE(writes_to(unit), program.upgrades_started());
        QCOMPARE(unit.flash().left(carried_image().size()), carried_image());
        MATRIX_VERIFY_PROMISES(program, writes_to(unit));
        MATRIX_VERIFY_ENDS_IN_ORDER(program, ProgramProcess::default_end_ms);
    }
};

QTEST_GUILESS_MAIN(FaultMatrixToolTest)
#include "tst_fault_matrix_tool.moc"
