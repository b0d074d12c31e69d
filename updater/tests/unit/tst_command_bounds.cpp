// dfu-util runs that hang, go silent or are stopped on request: the runner ends each with its
// process group and says so. Bounds of a few hundred milliseconds stand in for the real 30 s.

#include "dfu/abort_request.h"
#include "dfu/command_bounds.h"
#include "dfu/run_command.h"
#include "support/fake_dfu_util.h"
#include "support/message_log.h"
#include "support/process_group.h"
#include "support/short_command_bounds.h"
#include "support/test_files.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Used only for expected times and margins; the rows' cause texts name 300 ms in all and 400 ms of
// silence, so those texts and these bounds must change together.
DFU::CommandBounds const short_bounds = ShortCommandBounds::bounds;

// Well past any bound and grace here: a run still going then was never ended.
constexpr qint64 never_ms = 5000;

// "name=content" entries of the fake's state directory.
void put_state(FakeDfuUtil& fake, QStringList const& entries) {
    // The name ends at the first '='; "ignore_term=" gives empty content, and an entry with no '='
    // makes indexOf return -1, so left(-1) and mid(0) each give the whole entry.
    for (QString const& entry : entries) {
        int const split = entry.indexOf('=');
        fake.put(entry.left(split), entry.mid(split + 1).toUtf8());
    }
}

} // namespace

class CommandBoundsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Each call rewrites image.bin with 4096 bytes of 'i', the content
    // transfers_that_print_are_not_cut later expects in the flash.
    QString image() { return write_file(dir, "image.bin", QByteArray(4096, 'i')); }

    // The arguments the callers append to each command.
    QStringList extra_args(DFU::CmdID id) {
        // Reads write into read.bin, which init removes before every test; commands not listed,
        // such as the listing, take no extra arguments.
        switch (id) {
        case DFU::upload_OTP:
        case DFU::upload_FW_info:
            return {dir.filePath("read.bin")};
        case DFU::upload_FW:
            return {"-s", "0x08000000:4096", "-U", dir.filePath("read.bin")};
        case DFU::download_FW:
            return {image()};
        default:
            return {};
        }
    }

    // The group the last run led. Nothing of it may outlive the run: neither the fake nor what it
    // started (a killed process is gone a moment after the signal, hence the wait).
    static qint64 group_of_last_run(FakeDfuUtil const& fake) {
        // Gives 0 when the fake recorded no start, which the group > 0 checks then reject.
        QList<qint64> const pids = fake.pids();
        return pids.isEmpty() ? 0 : pids.last();
    }

    // The log checks use this program for every command, so they expect each command to run the
    // same program as the listing.
    static QString fake_program() { return DFU::commands.at(DFU::list).program; }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void init() { QFile::remove(dir.filePath("read.bin")); }
    // An abort request stays set until reset, so without this a test that aborts would make every
    // later run be refused.
    void cleanup() { DFU::reset_abort_request(); }

    void hung_runs_are_ended_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("state");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("output_so_far");
        QTest::addColumn<bool>("ignores_sigterm");
        QString const total = "did not end within 300 ms";
        QString const silence = "printed nothing for 400 ms";
        QString const two_lines = "Download 1\nDownload 2\n";

        QTest::newRow("listing") << int(DFU::list) << QStringList{"list_sleep=30"} << total << ""
                                 << false;
        QTest::newRow("OTP read") << int(DFU::upload_OTP) << QStringList{"otp_sleep=30"} << total
                                  << "" << false;
        QTest::newRow("information read")
            << int(DFU::upload_FW_info) << QStringList{"upload_sleep=30"} << total << "" << false;
        QTest::newRow("write that goes silent after two lines")
            << int(DFU::download_FW) << QStringList{"download_progress=2 0.05", "download_sleep=30"}
            << silence << two_lines << false;
        QTest::newRow("read-back that prints nothing")
            << int(DFU::upload_FW) << QStringList{"upload_sleep=30"} << silence << "" << false;
        QTest::newRow("listing that ignores SIGTERM")
            << int(DFU::list) << QStringList{"list_sleep=30", "ignore_term="} << total << ""
            << true;
        QTest::newRow("silent write that ignores SIGTERM")
            << int(DFU::download_FW)
            << QStringList{"download_progress=2 0.05", "download_sleep=30", "ignore_term="}
            << silence << two_lines << true;
    }
    void hung_runs_are_ended() {
        QFETCH(int, command);
        QFETCH(QStringList, state);
        QFETCH(QString, cause);
        QFETCH(QString, output_so_far);
        QFETCH(bool, ignores_sigterm);
        FakeDfuUtil fake;
        put_state(fake, state);
        ShortCommandBounds const bounds;
        MessageLog log;
        QElapsedTimer clock;
        clock.start();

        DFU::CommandResult const result =
            DFU::run_command(DFU::CmdID(command), extra_args(DFU::CmdID(command)));

        // bounded_by_silence picks which bound applies; the run may not end before that bound and
        // must end well before never_ms.
        qint64 const bound = DFU::bounded_by_silence(DFU::CmdID(command))
                                 ? qint64(short_bounds.silence.count())
                                 : qint64(short_bounds.total.count());
        QVERIFY2(clock.elapsed() >= bound, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < never_ms, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(result.timed_out);
        QVERIFY(!result.aborted);
        QCOMPARE(result.exit_code, DFU::exit_code_timed_out);
        // A timed-out run keeps what it printed: the two progress lines for the silent write,
        // nothing for the others.
        QCOMPARE(result.output, output_so_far);
        QCOMPARE(DFU::why_ended(DFU::CmdID(command), result), cause);
        qint64 const group = group_of_last_run(fake);
        QVERIFY(group > 0);
        QTRY_VERIFY_WITH_TIMEOUT(live_processes_in_group(group).isEmpty(), int(never_ms));

        // Exactly one Time-out line, naming the cause and quoting the output so far.
        QStringList const told = log.starting_with("info: Time-out: \"" + fake_program() + "\"");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().contains(cause + "; output so far: \"" + output_so_far + "\""),
                 qPrintable(told.front()));
        QStringList const killed =
            log.lines().filter("ms of SIGTERM; sending SIGKILL to its process group");
        // Only the rows whose fake ignores SIGTERM require the escalation line; for the others its
        // count is not checked.
        if (ignores_sigterm)
            QCOMPARE(killed.size(), 1);
        // A timed-out run is reported by its Time-out line alone, with no Exit line.
        QVERIFY(log.starting_with("info: Exit with").isEmpty());
    }

    void transfers_that_print_are_not_cut_data() {
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("stream");
        // Thirty lines 20 ms apart: 600 ms in all, longer than the 400 ms silence bound.
        QTest::newRow("progress on standard output") << "30 0.02"
                                                     << "output";
        QTest::newRow("progress on standard error") << "30 0.02 err"
                                                    << "errors";
    }
    void transfers_that_print_are_not_cut() {
        QFETCH(QString, progress);
        QFETCH(QString, stream);
        FakeDfuUtil fake;
        fake.put("download_progress", progress.toUtf8());
        ShortCommandBounds const bounds;
        QElapsedTimer clock;
        clock.start();

        DFU::CommandResult const result = DFU::run_command(DFU::download_FW, {image()});

        // The run outlasted the silence bound yet ended by itself with exit 0 and the whole image
        // written.
        QVERIFY(clock.elapsed() > short_bounds.silence.count());
        QCOMPARE(result.exit_code, 0);
        QVERIFY(!result.timed_out);
        QCOMPARE(fake.flash(), QByteArray(4096, 'i'));
        QString const& printed = stream == "output" ? result.output : result.errors;
        QVERIFY2(printed.endsWith("Download 30\n"), qPrintable(printed));
    }

    void abort_ends_a_running_write_at_once() {
        FakeDfuUtil fake;
        fake.put("download_sleep", "30");
        ShortCommandBounds const bounds;
        // Only the abort can end this write within the test's patience.
        DFU::command_bounds.silence = 60s;
        MessageLog log;
        // Handed over under a lock, which ThreadSanitizer sees, unlike the end of a QThread.
        std::mutex handover;
        DFU::CommandResult handed;
        QString const image_path = image();
        // run_command blocks until the program ends, so it runs on a worker thread while this
        // thread requests the abort.
        std::unique_ptr<QThread> const worker(QThread::create([&handover, &handed, image_path] {
            DFU::CommandResult const ran = DFU::run_command(DFU::download_FW, {image_path});
            std::lock_guard<std::mutex> const lock(handover);
            handed = ran;
        }));
        worker->start();
        // Waits until the fake has started, so the abort meets a running program rather than
        // refusing a run that has not begun.
        QTRY_VERIFY(!fake.pids().isEmpty());

        QElapsedTimer clock;
        clock.start();
        DFU::abort_running_commands();
        // The worker must end within the SIGTERM grace plus 1000 ms, far below the 60 s silence
        // bound and the 30 s sleep.
        bool const ended = worker->wait(never_ms);
        qint64 const took = clock.elapsed();
        // Taking the lock again before reading makes the worker's write to handed visible on this
        // thread.
        std::lock_guard<std::mutex> const lock(handover);
        DFU::CommandResult const result = handed;

        QVERIFY(ended);
        QVERIFY2(took < short_bounds.term_grace.count() + 1000, qPrintable(QString::number(took)));
        QVERIFY(result.aborted);
        QVERIFY(!result.timed_out);
        QCOMPARE(result.exit_code, DFU::exit_code_aborted);
        qint64 const group = group_of_last_run(fake);
        QVERIFY(group > 0);
        QTRY_VERIFY_WITH_TIMEOUT(live_processes_in_group(group).isEmpty(), int(never_ms));
        QStringList const told = log.starting_with("info: Abort: \"" + fake_program() + "\"");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().contains("was stopped at once on request; output so far:"),
                 qPrintable(told.front()));
    }

    // An abort request made before any run refuses the next run without starting the program, and
    // keeps refusing until reset.
    void no_run_starts_after_an_abort_request() {
        FakeDfuUtil fake;
        fake.attach({"01"});
        DFU::abort_running_commands();
        MessageLog log;

        DFU::CommandResult const refused = DFU::run_command(DFU::list, {});

        QVERIFY(refused.aborted);
        QCOMPARE(refused.exit_code, DFU::exit_code_aborted);
        QVERIFY(fake.calls().isEmpty());
        // The refusal names the listing's fixed arguments; the listing adds no extra ones.
        QString const not_started =
            "info: Abort: \"" + fake_program() + "\" (\"-d\", \"0483\", \"-l\") not started";
        QCOMPARE(log.starting_with(not_started).size(), 1);

        // After the reset the same listing runs normally and the fake sees exactly one call.
        DFU::reset_abort_request();
        DFU::CommandResult const listed = DFU::run_command(DFU::list, {});
        QCOMPARE(listed.exit_code, 0);
        QVERIFY(!listed.aborted);
        QCOMPARE(fake.calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(CommandBoundsTest)
#include "tst_command_bounds.moc"
