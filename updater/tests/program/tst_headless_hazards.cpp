// What the program must outlive and never take as a command: its own death during a write, a
// reader of its report that went away, serial numbers no boot loader reports, many units through
// one station, a record file that is not a file, a temporary folder where nothing may run or
// nothing fits. The built program in headless mode, as a separate process with its carried
// dfu-util against the emulated unit; each case compares the unit's flash afterwards.

#include "emulated_unit.h"
#include "support/firmware_images.h"
#include "support/headless_program.h"
#include "support/process_signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int run_ms = HeadlessProgram::run_ms;

using fixtures::carried_image;
using fixtures::image;
using fixtures::otp_of;

HeadlessProgram::Start with_args(QStringList const& args) {
    HeadlessProgram::Start start;
    start.args = args;
    return start;
}

int writes_to(EmulatedUnit const& unit, int number = 1) {
    return unit.events(number).filter("erase 0x08000000").size();
}

bool holds_the_carried_image(EmulatedUnit const& unit, int number = 1) {
    return unit.flash(number).left(carried_image().size()) == carried_image();
}

QStringList upgrade_folders(QString const& tmpdir) {
    return QDir(tmpdir).entryList({"upgrade_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QList<QJsonObject> records_in(QString const& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> records;
    for (QByteArray const& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    return records;
}

// A command's exit code, or -1 when it could not run.
int run_tool(QString const& program, QStringList const& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A tmpfs mounted for one case, unmounted after it; only root may mount.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString const& options) {
        if (::geteuid() != 0) {
            why_not = "mounting a file system needs root";
            return;
        }
        mounted = run_tool("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir.path()}) == 0;
        if (!mounted)
            why_not = "mount -t tmpfs -o " + options + " failed";
    }
    ~SmallFileSystem() {
        if (mounted)
            run_tool("umount", {"-l", dir.path()});
    }
    SmallFileSystem(SmallFileSystem const&) = delete;
    SmallFileSystem& operator=(SmallFileSystem const&) = delete;

    QString path() const { return dir.path(); }
    bool is_mounted() const { return mounted; }
    QString why_not;

    // Writes a file until the file system is full.
    bool fill() const {
        return run_tool("sh", {"-c",
                               "dd if=/dev/zero of=\"$0/filler\" bs=4096 2>/dev/null; "
                               "dd if=/dev/zero of=\"$0/rest\" bs=1 2>/dev/null; true",
                               dir.path()}) == 0;
    }

private:
    QTemporaryDir dir;
    bool mounted = false;
};

// The numbers of a process's open descriptors from 3 up, with what each is.
QMap<int, QString> descriptors_above_the_standard_streams(qint64 pid) {
    QMap<int, QString> found;
    QDir const fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (QString const& entry : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        int const number = entry.toInt();
        if (number > 2)
            found.insert(number, QFile::symLinkTarget(fds.filePath(entry)));
    }
    return found;
}

bool ignores_broken_pipes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray const& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1;
    return false;
}

int threads_of(qint64 pid) {
    return QDir(QStringLiteral("/proc/%1/task").arg(pid))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

int descriptors_of(qint64 pid) {
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::System | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class HeadlessHazardsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatedUnit> unit;
    QByteArray const older = image(43, "B4");

    HeadlessProgram* start(HeadlessProgram::Start const& how) {
        return new HeadlessProgram(UPDATER_PROGRAM, unit->environment(), how);
    }

    void offer_older_firmware(int units = 1) {
        unit->set_units(units);
        for (int number = 1; number <= units; ++number) {
            unit->set_flash(older, number);
            unit->set_otp(otp_of(43), number);
        }
    }

private slots:
    // Each case meets one unit, as it is plugged in, whatever an earlier case left.
    void init() {
        unit = std::make_unique<EmulatedUnit>();
        QVERIFY(unit->is_valid());
    }

    // Killed during the write, the program leaves a dfu-util that completes it: the unit is
    // never left half erased by the tool's death. The next run judges it as usual (verified at
    // once) and removes the folder the dead run left behind.
    void write_outlives_the_killed_tool() {
        offer_older_firmware();
        unit->delay_transfers(60);
        std::unique_ptr<HeadlessProgram> run(start(with_args({"--install", "--once"})));
        QTRY_VERIFY_WITH_TIMEOUT(!unit->events().filter("write 0x08000000").isEmpty(), run_ms);
        QVERIFY(send_signal(run->process.processId(), SIGKILL));
        QVERIFY(run->finished());
        QTRY_VERIFY_WITH_TIMEOUT(!unit->events().filter("leave").isEmpty(), run_ms);
        QVERIFY2(holds_the_carried_image(*unit), qPrintable(unit->events().join('\n')));
        QCOMPARE(upgrade_folders(run->tmp.path()).size(), 1); // left by the killed run

        unit->delay_transfers(0);
        unit->clear_events();
        HeadlessProgram::Start again = with_args({"--install", "--once", "--wait", "30"});
        again.tmpdir = run->tmp.path();
        std::unique_ptr<HeadlessProgram> next(start(again));
        QVERIFY2(next->finished(), qPrintable(next->problems()));
        QVERIFY2(next->exit_code() == 0, qPrintable(next->problems()));
        QCOMPARE(next->lines_starting("result: "), QStringList{"result: done reason=verified"});
        QCOMPARE(writes_to(*unit), 0);
        QVERIFY2(upgrade_folders(run->tmp.path()).isEmpty(),
                 qPrintable(upgrade_folders(run->tmp.path()).join(' ')));
    }

    // The README's pipeline, `updater ... | tee -a log`, and Ctrl-C to the job during the write:
    // tee ends, the program's next line meets a closed pipe. SIGPIPE is at its default, as a
    // terminal leaves it. The write is let finish and recorded, the program ends as the signal
    // asked, and its folder is removed.
    void write_outlives_the_reader_of_its_report() {
        offer_older_firmware();
        unit->delay_transfers(60);
        QTemporaryDir files;
        QString const record = files.filePath("units.jsonl");
        QString const log = files.filePath("log");
        HeadlessProgram::Start how;
        how.wrapper = QStringList{"setsid", "env", "--default-signal=PIPE", "sh", "-c",
                                  // The shell waits for the pipeline before it acts on the signal.
                                  "trap : INT; \"$0\" \"$@\" | tee -a \"$LOG\" >/dev/null"};
        how.args = QStringList{"--install", "--once", "--record", record};
        how.changed = {{"LOG", log}};
        std::unique_ptr<HeadlessProgram> run(start(how));
        QTRY_VERIFY_WITH_TIMEOUT(!unit->events().filter("write 0x08000000").isEmpty(), run_ms);
        QVERIFY(send_signal_to_group(run->process.processId(), SIGINT));

        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY2(holds_the_carried_image(*unit), qPrintable(unit->events().join('\n')));
        QList<QJsonObject> const records = records_in(record);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value("reason").toString(), QString("stopped-before-check"));
        QCOMPARE(records.first().value("after"), QJsonValue(QJsonValue::Null)); // not read again
        QVERIFY(upgrade_folders(run->tmp.path()).isEmpty());
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().endsWith('\n'));
    }

    // A serial number is data: one that no boot loader reports is never read, written, named
    // to dfu-util or used in a path, and it cannot forge a report line. A good unit beside it is
    // served once, as the only one would be.
    void serials_never_steer_the_tool_data() {
        QTest::addColumn<QStringList>("serials"); // unit 1, 2, ...: each on B4
        QTest::addColumn<bool>("parallel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QList<int>>("written");
        QString const good = "3591376B3235";
        QString const escape =
            "../../../../../../../../../../../../tmp/" + QString::number(::getpid()) + "-hazard/y";
        QTest::newRow("comma, several at once")
            << QStringList{"X," + good, good} << true << 6
            << QStringList{"unit=X," + good + " result: unusable reason=bad-serial",
                           "unit=" + good + " result: done reason=verified"}
            << QList<int>{2};
        QTest::newRow("a path, several at once")
            << QStringList{escape} << true << 6
            << QStringList{"unit=" + escape + " result: unusable reason=bad-serial"}
            << QList<int>{};
        QTest::newRow("a tab and a forged line, several at once")
            << QStringList{"AB\tCD result: done", good} << true << 6
            << QStringList{"unit=AB\\x09CD\\x20result:\\x20done result: unusable "
                           "reason=bad-serial",
                           "unit=" + good + " result: done reason=verified"}
            << QList<int>{2};
        QTest::newRow("not hexadecimal, several at once")
            << QStringList{"UNIT-0001"} << true << 6
            << QStringList{"unit=UNIT-0001 result: unusable reason=bad-serial"} << QList<int>{};
        QTest::newRow("not hexadecimal, alone")
            << QStringList{"UNIT-0001"} << false << 6
            << QStringList{"result: unusable reason=bad-serial"} << QList<int>{};
        QTest::newRow("a path, alone")
            << QStringList{escape} << false << 6
            << QStringList{"result: unusable reason=bad-serial"} << QList<int>{};
        QTest::newRow("longer than 65 digits, alone")
            << QStringList{QString(65, 'A')} << false << 6
            << QStringList{"result: unusable reason=bad-serial"} << QList<int>{};
    }
    void serials_never_steer_the_tool() {
        QFETCH(QStringList, serials);
        QFETCH(bool, parallel);
        QFETCH(int, status);
        QFETCH(QStringList, results);
        QFETCH(QList<int>, written);
        offer_older_firmware(int(serials.size()));
        for (int number = 1; number <= serials.size(); ++number)
            unit->set_serial(serials[number - 1], number);
        QString const escaped_to = "/tmp/" + QString::number(::getpid()) + "-hazard";
        QStringList args = {"--install", "--once", "--wait", "10"};
        if (parallel)
            args << "--parallel";
        std::unique_ptr<HeadlessProgram> run(start(with_args(args)));

        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY2(run->exit_code() == status, qPrintable(run->problems()));
        QStringList told = run->lines_starting("(unit=\\S+ )?result: ");
        told.sort();
        results.sort();
        QCOMPARE(told, results);
        for (int number = 1; number <= serials.size(); ++number) {
            bool const served = written.contains(number);
            QCOMPARE(writes_to(*unit, number), served ? 1 : 0);
            QCOMPARE(holds_the_carried_image(*unit, number), served);
            if (!served) // never read either
                QVERIFY2(unit->events(number).isEmpty(),
                         qPrintable(unit->events(number).join('\n')));
        }
        QVERIFY(!QFileInfo::exists(escaped_to));
        for (QString const& line : run->lines())
            QVERIFY2(QRegularExpression("^[ -~]*$").match(line).hasMatch(), qPrintable(line));
    }

    // With --once, a unit plugged while another is written is served to its outcome before the
    // station ends.
    void parallel_once_serves_a_unit_plugged_meanwhile() {
        offer_older_firmware(2);
        unit->set_units(1);
        unit->delay_transfers(20);
        std::unique_ptr<HeadlessProgram> run(
            start(with_args({"--install", "--once", "--parallel"})));
        QTRY_VERIFY_WITH_TIMEOUT(
            !run->lines_starting("unit=" + unit->serial(1) + " progress: write ").isEmpty(),
            run_ms);
        unit->set_units(2);

        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY2(run->exit_code() == 0, qPrintable(run->problems()));
        for (int number : {1, 2}) {
            QString const prefix = "unit=" + unit->serial(number) + " ";
            QCOMPARE(run->lines_starting(prefix + "result: "),
                     QStringList{prefix + "result: done reason=verified"});
            QVERIFY(holds_the_carried_image(*unit, number));
        }
    }

    // --wait counts from the moment the station last had no unit: a station whose units were
    // served and taken away ends that long after, with their outcome.
    void parallel_wait_counts_from_the_last_unit() {
        unit->set_units(1);
        unit->set_flash(carried_image());
        unit->set_otp(otp_of(43));
        std::unique_ptr<HeadlessProgram> run(start(with_args({"--parallel", "--wait", "3"})));
        QTRY_COMPARE_WITH_TIMEOUT(run->lines_starting("unit=\\S+ unit: ").size(), 1, run_ms);
        QTest::qWait(4000); // longer than --wait, while the unit stays
        QVERIFY(run->process.state() == QProcess::Running);
        unit->set_units(0);
        QElapsedTimer since_removed;
        since_removed.start();

        QVERIFY2(run->finished(20000), qPrintable(run->problems()));
        QVERIFY2(run->exit_code() == 0, qPrintable(run->problems()));
        QVERIFY2(since_removed.elapsed() >= 2500,
                 qPrintable(QString::number(since_removed.elapsed())));
    }

    // A unit this user may not open is told as such in both modes.
    void parallel_tells_a_unit_it_may_not_open() {
        offer_older_firmware();
        unit->refuse_open();
        std::unique_ptr<HeadlessProgram> run(
            start(with_args({"--install", "--once", "--parallel", "--wait", "10"})));
        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY2(run->exit_code() == 6, qPrintable(run->problems()));
        QCOMPARE(run->lines_starting("result: "), QStringList{"result: unusable reason=no-access"});
        QVERIFY(unit->events().isEmpty());
    }

    // A station that has seen a hundred units, eight at a time, comes back to what an idle one
    // costs once they have been gone a minute: threads, descriptors and listings.
    void lanes_of_units_gone_are_freed() {
        unit->set_units(0);
        std::unique_ptr<HeadlessProgram> run(start(with_args({"--parallel"})));
        qint64 const pid = run->process.processId();
        QTest::qWait(3000);
        int const idle_threads = threads_of(pid);
        int const idle_descriptors = descriptors_of(pid);
        constexpr int at_once = 8;
        int served = 0;
        for (int round = 0; served < 100; ++round) {
            for (int number = 1; number <= at_once; ++number) {
                unit->set_serial(
                    QString::number(0xA0000000000ULL + round * at_once + number, 16).toUpper(),
                    number);
                unit->set_flash(carried_image(), number);
                unit->set_otp(otp_of(43), number);
            }
            unit->set_units(at_once);
            served += at_once;
            QTRY_COMPARE_WITH_TIMEOUT(run->lines_starting("unit=\\S+ unit: ").size(), served,
                                      run_ms);
            unit->set_units(0);
        }
        QVERIFY(threads_of(pid) > idle_threads);
        QTRY_VERIFY_WITH_TIMEOUT(threads_of(pid) <= idle_threads, 90000);
        // A listing under way holds two more for its moment: looked at between listings.
        QTRY_VERIFY_WITH_TIMEOUT(descriptors_of(pid) <= idle_descriptors, 5000);
        int const runs_before = unit->runs();
        QTest::qWait(3000);
        QVERIFY2(unit->runs() - runs_before <= 8, // the station's own listing: ~2 a second
                 qPrintable(QString::number(unit->runs() - runs_before)));
        QVERIFY(send_signal(pid, SIGTERM));
        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QCOMPARE(run->exit_code(), 0);
    }

    // A record file that is a FIFO would block start-up for ever: it is refused at once.
    void record_file_must_be_a_regular_file() {
        QTemporaryDir files;
        QString const fifo = files.filePath("fifo");
        QCOMPARE(run_tool("mkfifo", {fifo}), 0);
        std::unique_ptr<HeadlessProgram> run(start(with_args({"--once", "--record", fifo})));
        QVERIFY2(run->finished(10000), qPrintable(run->problems()));
        QCOMPARE(run->exit_code(), 4);
        QVERIFY2(run->errors().contains("not a regular file"), qPrintable(run->problems()));
        QVERIFY(upgrade_folders(run->tmp.path()).isEmpty());
    }

    // dfu-util inherits only the standard streams, whatever the program was given or opened
    // (its signal sockets, a descriptor its launcher left open), and ignores SIGPIPE.
    void dfu_util_inherits_only_the_standard_streams() {
        unit->set_flash(carried_image());
        unit->set_otp(otp_of(43));
        unit->hold();
        HeadlessProgram::Start how = with_args({"--once"});
        how.wrapper = QStringList{"sh", "-c", "exec 7</dev/null 8<>/dev/null; exec \"$0\" \"$@\""};
        std::unique_ptr<HeadlessProgram> run(start(how));
        QTRY_VERIFY_WITH_TIMEOUT(unit->held_run() != 0, run_ms);
        qint64 const dfu_util = unit->held_run();
        QMap<int, QString> const inherited = descriptors_above_the_standard_streams(dfu_util);
        bool const ignores = ignores_broken_pipes(dfu_util);
        unit->release();
        QVERIFY2(run->finished(), qPrintable(run->problems()));
        for (auto it = inherited.begin(); it != inherited.end(); ++it)
            QVERIFY2(it.value().startsWith(unit->directory()) ||
                         it.value().startsWith(EmulatedUnit::library_directory()),
                     qPrintable(QString("descriptor %1: %2").arg(it.key()).arg(it.value())));
        QVERIFY(ignores);
    }

    // A temporary folder on a file system where no program may run: start-up ends at once,
    // naming the folder and the likely cause, and reports no unit status at all.
    void temporary_folder_where_nothing_may_run() {
        SmallFileSystem noexec("noexec,size=64m");
        if (!noexec.is_mounted())
            QSKIP(qPrintable(noexec.why_not));
        HeadlessProgram::Start how = with_args({"--once", "--wait", "10"});
        how.tmpdir = noexec.path();
        std::unique_ptr<HeadlessProgram> run(start(how));
        QVERIFY2(run->finished(20000), qPrintable(run->problems()));
        QCOMPARE(run->exit_code(), 4);
        QVERIFY2(run->errors().contains("noexec") && run->errors().contains(noexec.path()),
                 qPrintable(run->problems()));
        QVERIFY(run->lines_starting("result: ").isEmpty());
        QVERIFY(upgrade_folders(noexec.path()).isEmpty());
    }

    // A temporary folder that fills up before the unit is judged is this computer's fault,
    // told as such, never as the unit's; the unit is not touched.
    void temporary_folder_full_before_judging() {
        SmallFileSystem small("size=16m");
        if (!small.is_mounted())
            QSKIP(qPrintable(small.why_not));
        offer_older_firmware();
        unit->hold();
        HeadlessProgram::Start how = with_args({"--install", "--once", "--wait", "20"});
        how.tmpdir = small.path();
        std::unique_ptr<HeadlessProgram> run(start(how));
        QTRY_VERIFY_WITH_TIMEOUT(unit->held_run() != 0, run_ms); // start-up is done
        QVERIFY(small.fill());
        unit->release();

        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY2(run->exit_code() == 6, qPrintable(run->problems()));
        QCOMPARE(run->lines_starting("result: "), QStringList{"result: unusable reason=host-disk"});
        QVERIFY2(!run->lines_starting("status: This computer cannot store").isEmpty(),
                 qPrintable(run->problems()));
        QVERIFY2(run->lines().filter(QRegularExpression("reconnect|connect it again")).isEmpty(),
                 qPrintable(run->problems()));
        QVERIFY2(unit->events().isEmpty(), qPrintable(unit->events().join('\n')));
    }

    // Once the temporary folder takes files again, the unit is read by itself, without being
    // plugged again, and served.
    void unit_is_read_once_the_temporary_folder_has_room() {
        SmallFileSystem small("size=16m");
        if (!small.is_mounted())
            QSKIP(qPrintable(small.why_not));
        offer_older_firmware();
        unit->hold();
        HeadlessProgram::Start how = with_args({"--install"});
        how.tmpdir = small.path();
        std::unique_ptr<HeadlessProgram> run(start(how));
        QTRY_VERIFY_WITH_TIMEOUT(unit->held_run() != 0, run_ms);
        QVERIFY(small.fill());
        unit->release();
        QTRY_COMPARE_WITH_TIMEOUT(run->lines_starting("result: "),
                                  QStringList{"result: unusable reason=host-disk"}, run_ms);
        QVERIFY(unit->events().isEmpty());

        QVERIFY(QFile::remove(small.path() + "/filler"));
        QTRY_VERIFY_WITH_TIMEOUT(!run->lines_starting("result: done").isEmpty(), run_ms);
        QVERIFY(send_signal(run->process.processId(), SIGTERM));
        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QVERIFY(holds_the_carried_image(*unit));
    }

    // A record line that does not fit on the disk is taken back and told: the file keeps whole
    // lines, and the outcome is still reported.
    void record_line_that_does_not_fit() {
        SmallFileSystem small("size=8k");
        if (!small.is_mounted())
            QSKIP(qPrintable(small.why_not));
        unit->set_flash(carried_image());
        unit->set_otp(otp_of(43));
        QString const record = small.path() + "/units.jsonl";
        // Whole lines that nearly fill the file system's first page; a second page is filled:
        // the next line fits only in part.
        QByteArray earlier;
        while (earlier.size() < 4000)
            earlier += "{\"result\":\"done\",\"serial\":\"earlier\"}\n";
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) > 0);
        file.close();
        QVERIFY(run_tool("sh", {"-c",
                                "dd if=/dev/zero of=\"$0/filler\" bs=4096 count=1 "
                                "2>/dev/null",
                                small.path()}) == 0);
        std::unique_ptr<HeadlessProgram> run(start(with_args({"--once", "--record", record})));
        QVERIFY2(run->finished(), qPrintable(run->problems()));
        QCOMPARE(run->lines_starting("result: "), QStringList{"result: done reason=verified"});
        QVERIFY2(run->errors().contains("Cannot append to the record file"),
                 qPrintable(run->problems()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
};

QTEST_GUILESS_MAIN(HeadlessHazardsTest)
#include "tst_headless_hazards.moc"
