// The dfu-util runner and the self test, against small stand-in programs.

#include "dfu/command.h"
#include "dfu/dfu_util.h"
#include "dfu/logged_output.h"
#include "dfu/own_group_process.h"
#include "dfu/run_command.h"
#include "support/message_log.h"
#include "support/process_group.h"
#include "support/test_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One stand-in for every case; its first argument picks the behaviour.
char const* const stand_in_script = R"(#!/bin/sh
mode=$1; shift
case "$mode" in
  args)   printf '%s|' "$@" ;;
  status) printf 'out\n'; exit "$1" ;;
  killed) printf 'before\n'; kill -9 $$ ;;
  nul)    printf 'ab\000cd' ;;
  print)  cat "$1"; exit "$2" ;;
  streams) printf 'to out\n'; printf 'to err\n\000after' >&2; exit "$1" ;;
  stdin)  cat; printf 'read to its end\n' ;;
  large)  head -c 300000 /dev/zero | tr '\000' x ;;
  leaves) sleep 30 & printf '%s\n' $! ;;
  closes) printf 'closing\n'; exec >&- 2>&-; sleep 0.3; exit 4 ;;
esac
)";

// What a program started by the runner printed on standard output up to its end.
QByteArray output_of(QString const& program, QStringList const& args) {
    // Returns empty when the program cannot be started or has not ended within 10 s, and only its
    // standard output otherwise.
    DFU::OwnGroupProcess process;
    if (!process.start(program, args) || !process.wait_for_end(10s))
        return {};
    return process.take_output();
}

// A field of /proc/PID/status given in hexadecimal, such as the signal masks.
quint64 status_mask(QByteArray const& status, QByteArray const& field) {
    // Each line looks like "SigIgn:\t0000000000001000"; the text after the colon is read as
    // hexadecimal, here 0x1000. A field that is not found gives all bits set.
    for (QByteArray const& line : status.split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return ~quint64(0);
}

// Signal n is bit n−1 of the masks, e.g. SIGPIPE, 13, is 1 << 12 = 0x1000.
quint64 signal_bit(int number) {
    return quint64(1) << (number - 1);
}

// Signals 1 to 31. Above them, glibc's posix_spawn leaves the two real-time signals that it
// keeps for itself ignored in every child.
constexpr quint64 standard_signals = (quint64(1) << 31) - 1;

} // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString stand_in;
    // Tests overwrite entries of the global command table; initTestCase copies it and cleanup puts
    // it back, with Command::path cleared, so no test sees another's changes.
    std::map<DFU::CmdID, DFU::Command> original_commands;

    // run_command appends a caller's extra arguments after fixed_args, whose first element picks
    // the script's branch.
    void use_stand_in(DFU::CmdID id, QStringList fixed_args) {
        DFU::commands[id] = DFU::Command{stand_in, fixed_args};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        stand_in = write_file(dir, "stand_in.sh", stand_in_script);
        // The owner's execute bit lets the runner start the script; plain.txt below is written
        // without it.
        QVERIFY(QFile::setPermissions(stand_in, QFile::permissions(stand_in) | QFile::ExeOwner));
        original_commands = DFU::commands;
    }
    void cleanup() {
        DFU::commands = original_commands;
        DFU::Command::path.clear();
    }

    void command_table_holds_the_fixed_command_lines() {
        // A command converts to its program followed by its fixed arguments joined by commas; the
        // caller's extra arguments, such as the file after -U, are not part of it.
        QCOMPARE(QString(DFU::commands[DFU::list]), QString("dfu-util(-d,0483,-l)"));
        QCOMPARE(QString(DFU::commands[DFU::upload_OTP]),
                 QString("dfu-util(-d,0483,-a,2,-s,0x1FFF7800:512,-U)"));
        QCOMPARE(QString(DFU::commands[DFU::download_FW]),
                 QString("dfu-util(-d,0483,-a,0,-s,0x08000000:leave,-D)"));
        // Seven commands in all; a new one must be counted here.
        QCOMPARE(DFU::commands.size(), size_t(7));
    }

    // In these rows exit_line is true exactly for non-zero codes, including -1 for a program
    // killed by a signal; the args branch prints each argument followed by '|', so "/tmp/a file"
    // arriving whole shows that no argument is split at spaces.
    void passes_exit_code_and_output_data() {
        QTest::addColumn<QStringList>("fixed_args");
        QTest::addColumn<QStringList>("extra_args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("exit_line");

        QTest::newRow("extra arguments follow the fixed ones, one element each")
            << QStringList{"args", "-d", "0483"} << QStringList{"/tmp/a file", "x"} << 0
            << "-d|0483|/tmp/a file|x|" << false;
        QTest::newRow("non-zero exit code")
            << QStringList{"status", "3"} << QStringList{} << 3 << "out\n"
            << true;
        QTest::newRow("killed process")
            << QStringList{"killed"} << QStringList{} << -1 << "before\n"
            << true;
        // The script prints a, b, a NUL byte, then c and d; only "ab" is kept.
        QTest::newRow("output ends at a NUL byte")
            << QStringList{"nul"} << QStringList{} << 0 << "ab" << false;
        // cat finishes at once only if the runner's standard input is already at its end;
        // otherwise it would wait for more input.
        QTest::newRow("standard input is at its end")
            << QStringList{"stdin"} << QStringList{} << 0 << "read to its end\n"
            << false;
        // The script closes both streams, sleeps 0.3 s and exits with 4: the end of the streams
        // does not end the run, which still collects the exit code.
        QTest::newRow("streams closed before the end: the exit code is still the program's")
            << QStringList{"closes"} << QStringList{} << 4 << "closing\n"
            << true;
        // 300000 bytes is far more than a Linux pipe holds (64 KiB by default), so the runner must
        // drain output while the program runs, or both would wait on each other.
        QTest::newRow("more output than a pipe holds")
            << QStringList{"large"} << QStringList{} << 0 << QString(300000, 'x') << false;
    }
    void passes_exit_code_and_output() {
        QFETCH(QStringList, fixed_args);
        QFETCH(QStringList, extra_args);
        QFETCH(int, exit_code);
        QFETCH(QString, output);
        QFETCH(bool, exit_line);
        use_stand_in(DFU::upload_FW, fixed_args);
        MessageLog log;

        DFU::CommandResult const result = DFU::run_command(DFU::upload_FW, extra_args);

        QCOMPARE(result.exit_code, exit_code);
        QCOMPARE(result.output, output);
        // Each run logs exactly one Start line at info, naming the program.
        QCOMPARE(log.starting_with("info: Start \"" + stand_in + "\"").size(), 1);
        QCOMPARE(log.starting_with(QString("info: Exit with %1 from").arg(exit_code)).size(),
                 exit_line ? 1 : 0);
    }

    // What the program started in the background still holds its streams: the run ends with the
    // program itself.
    void run_ends_with_the_program_not_with_what_it_left_running() {
        // The script prints the pid of a background 30 s sleep and exits; the run must return in
        // well under those 30 s, and the test kills that sleep itself.
        use_stand_in(DFU::upload_FW, {"leaves"});
        QElapsedTimer clock;
        clock.start();

        DFU::CommandResult const result = DFU::run_command(DFU::upload_FW, {});

        qint64 const elapsed = clock.elapsed();
        pid_t const left_running = pid_t(result.output.trimmed().toInt());
        QVERIFY(left_running > 0);
        ::kill(left_running, SIGKILL);
        QCOMPARE(result.exit_code, 0);
        QVERIFY2(elapsed < 10000, qPrintable(QString("took %1 ms").arg(elapsed)));
    }

    // A write cut off from this program (killed, or its terminal gone) must run on: the child
    // keeps SIGPIPE ignored, and otherwise has the program's dispositions and nothing blocked.
    void child_ignores_broken_pipes_and_blocks_no_signal() {
        // SIGUSR1 is blocked in this thread while the child starts, so a child that simply
        // inherited the mask would show it in SigBlk; the mask is restored before the checks.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
        // cat lists its own status, so the masks read are the child's.
        QByteArray const child = output_of("cat", {"/proc/self/status"});
        pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
        QFile own_file("/proc/self/status");
        QVERIFY(own_file.open(QIODevice::ReadOnly));
        QByteArray const own = own_file.readAll();

        // Only signals 1 to 31 are compared with this process's own ignored set, as
        // standard_signals masks off the rest.
        QVERIFY2(status_mask(child, "SigIgn") & signal_bit(SIGPIPE), child.constData());
        QCOMPARE(status_mask(child, "SigIgn") & standard_signals,
                 status_mask(own, "SigIgn") & standard_signals);
        QCOMPARE(status_mask(child, "SigBlk"), quint64(0));
    }

    // A descriptor that another part of the program left open without close-on-exec reaches no
    // child: only the three streams, and the one the listing opens for itself (3).
    void child_inherits_only_the_standard_streams() {
        int const opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(opened >= 0);
        // F_DUPFD returns the lowest free descriptor at or above 100 and does not carry
        // close-on-exec over, so left_open is inheritable unless the runner closes it.
        int const left_open = ::fcntl(opened, F_DUPFD, 100); // without close-on-exec
        ::close(opened);
        QVERIFY(left_open >= 100);

        QByteArray const listed = output_of("ls", {"/proc/self/fd"});
        ::close(left_open);

        // Any further entry, such as 100 or above, would be a descriptor that reached the child.
        QCOMPARE(QString::fromLatin1(listed).split('\n', Qt::SkipEmptyParts),
                 QStringList({"0", "1", "2", "3"}));
    }

    // What the program left in its group, ignoring SIGTERM, is swept with SIGKILL once the
    // program itself has ended.
    void ending_sweeps_what_the_program_left_in_its_group() {
        DFU::OwnGroupProcess process;
        // echo $$ prints the shell's pid, which names the group it leads; the subshell ignores
        // SIGTERM before exec, and an ignored disposition survives exec, so its sleep ignores
        // SIGTERM too.
        QVERIFY(process.start(
            "sh", {"-c", "echo $$; (trap '' TERM; echo left; exec sleep 30) & exec sleep 30"}));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        // Reads until "left" appears, for at most 10 s, so the trap is in place before the group
        // is ended.
        while (!output.contains("left\n") && clock.elapsed() < 10000) {
            process.wait_for_output_or_end(100ms);
            output += process.take_output();
        }
        QVERIFY2(output.contains("left\n"), output.constData());
        qint64 const group = output.split('\n').value(0).toLongLong();
        QVERIFY(group > 0);
        // Two live members: the shell's sleep and the subshell's sleep.
        QCOMPARE(live_processes_in_group(group).size(), 2);

        // The leader goes on SIGTERM within the 2 s grace; the group must still empty afterwards,
        // within 5 s.
        process.end_group(2s);

        QVERIFY(!process.running());
        QTRY_VERIFY_WITH_TIMEOUT(live_processes_in_group(group).isEmpty(), 5000);
    }

    // It fails at once, with the system's reason, and it is told apart from a program that ran
    // and failed.
    void program_that_cannot_be_started_fails_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        // These are the system's texts for a missing file and a missing execute permission;
        // start_failure carries them as given.
        QTest::newRow("missing") << dir.filePath("no-such-program") << "No such file or directory";
        QTest::newRow("not executable")
            << write_file(dir, "plain.txt", "#!/bin/sh\nexit 0\n") << "Permission denied";
    }
    void program_that_cannot_be_started_fails() {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        // Set directly so that the program is the row's file itself.
        DFU::commands[DFU::upload_OTP] = DFU::Command{program, {}};
        MessageLog log;

        DFU::CommandResult const result = DFU::run_command(DFU::upload_OTP, {});

        // -1 is also the code of a killed program; start_failure is what tells the two apart.
        QCOMPARE(result.exit_code, -1);
        QCOMPARE(result.output, QString());
        QCOMPARE(result.start_failure, reason);
        QCOMPARE(log.starting_with("info: Exit with -1 from \"" + program + "\"").size(), 1);
    }

    void keeps_standard_error_apart_data() {
        QTest::addColumn<int>("exit_code");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 2;
    }
    // The script writes "to err", a line end, a NUL and "after" to standard error; errors stops at
    // the NUL as output does.
    void keeps_standard_error_apart() {
        QFETCH(int, exit_code);
        use_stand_in(DFU::upload_FW, {"streams", QString::number(exit_code)});
        MessageLog log;

        DFU::CommandResult const result = DFU::run_command(DFU::upload_FW, {});

        QCOMPARE(result.exit_code, exit_code);
        QCOMPARE(result.output, QString("to out\n"));
        QCOMPARE(result.errors, QString("to err\n"));
        // The exit line of a failure tells the standard output only, as before.
        QStringList const exit_lines = log.starting_with("info: Exit with");
        if (exit_code == 0) {
            QVERIFY(exit_lines.isEmpty());
        } else {
            QCOMPARE(exit_lines,
                     QStringList{QString("info: Exit with 2 from \"%1\" (\"streams\", \"2\") "
                                         "returned: \"to out\n\"")
                                     .arg(stand_in)});
        }
    }

    void path_is_put_in_front_of_the_program() {
        // A bare program name: with Command::path set it is found in the temporary directory;
        // cleared, the same name fails to start and the exit code is -1.
        DFU::commands[DFU::upload_FW] = DFU::Command{"stand_in.sh", {"status", "0"}};
        DFU::Command::path = dir.path();
        QCOMPARE(DFU::run_command(DFU::upload_FW, {}).exit_code, 0);

        DFU::Command::path.clear();
        QCOMPARE(DFU::run_command(DFU::upload_FW, {}).exit_code, -1);
    }

    void listing_start_is_not_logged_at_default_verbosity() {
        use_stand_in(DFU::list, {"status", "0"});
        MessageLog log;
        QCOMPARE(DFU::run_command(DFU::list, {}).exit_code, 0);
        // Neither level shows a Start line for the listing, unlike the Start line other commands
        // log at info.
        QVERIFY(log.starting_with("debug: Start").isEmpty());
        QVERIFY(log.starting_with("info: Start").isEmpty());
    }

    // A command's output in a log line: in quotes, with every kind of line end as a break of
    // its own, never as an escape, and nothing else changed.
    void logged_output_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("one line") << "dfu-util 0.11"
                                  << "\"dfu-util 0.11\"";
        QTest::newRow("line feeds") << "a\nb\n"
                                    << "\"a\nb\n\"";
        QTest::newRow("carriage return and line feed") << "a\r\nb\r\n"
                                                       << "\"a\nb\n\"";
        QTest::newRow("progress redrawn after carriage returns")
            << "Download\t[==  ]  50%\rDownload\t[====] 100%\n"
            << "\"Download\t[==  ]  50%\nDownload\t[====] 100%\n\"";
        QTest::newRow("quotes and backslashes as they are") << "say \"x\" \\ y"
                                                            << "\"say \"x\" \\ y\"";
    }
    void logged_output() {
        QFETCH(QString, output);
        QTEST(DFU::logged_output(output), "logged");
    }

    // A run passes only with exit code 0 and output equal to the expected banner character for
    // character; the 0.9 banner passes, while a later release's banner or one extra character at
    // the start, inside or end fails. The verdict says ok or bad by the exit code, then "as
    // expected" for matching output or the output quoted otherwise.
    void self_test_data() {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("verdict");

        QString const expected = DFU::dfu_util::expected_output_of_execution_test;
        QString const ok = "info: Result of execution test: status was ok and output: ";
        QString const bad = "info: Result of execution test: status was bad and output: ";
        // In quotes, its line breaks kept as breaks.
        auto const quoted = [](QString text) { return "\"" + text + "\""; };
        // What dfu-util 0.9, the release the program was made for, prints for -V; and what
        // a later release prints.
        QString const release_0_9 = "dfu-util 0.9\n\n"
                                    "Copyright 2005-2009 Weston Schmidt, Harald Welte and "
                                    "OpenMoko Inc.\n"
                                    "Copyright 2010-2016 Tormod Volden and Stefan Schmidt\n"
                                    "This program is Free Software and has ABSOLUTELY NO "
                                    "WARRANTY\n"
                                    "Please report bugs to http://sourceforge.net/p/dfu-util/"
                                    "tickets/\n\n";
        QString const release_0_11 = QString(release_0_9)
                                         .replace("dfu-util 0.9", "dfu-util 0.11")
                                         .replace("2010-2016", "2010-2021");
        QString const extra_at_start = "x" + expected;
        QString const extra_inside = QString(expected).insert(100, ' ');
        QString const extra_at_end = expected + "\n";

        QTest::newRow("exact banner") << expected << 0 << true << ok + "as expected";
        QTest::newRow("dfu-util 0.9") << release_0_9 << 0 << true << ok + "as expected";
        QTest::newRow("dfu-util 0.11") << release_0_11 << 0 << false << ok + quoted(release_0_11);
        QTest::newRow("extra character at start")
            << extra_at_start << 0 << false << ok + quoted(extra_at_start);
        QTest::newRow("extra character inside")
            << extra_inside << 0 << false << ok + quoted(extra_inside);
        QTest::newRow("extra line feed at end")
            << extra_at_end << 0 << false << ok + quoted(extra_at_end);
        QTest::newRow("exact banner, non-zero exit")
            << expected << 1 << false << bad + "as expected";
    }
    void self_test() {
        QFETCH(QString, banner);
        QFETCH(int, exit_code);
        QFETCH(bool, passes);
        QFETCH(QString, verdict);
        QString const banner_file = write_file(dir, "banner.txt", banner.toUtf8());
        // The version command becomes the print branch: the script prints banner.txt and exits
        // with the row's code, so execution_test sees exactly that output and status.
        use_stand_in(DFU::version, {"print", banner_file, QString::number(exit_code)});
        MessageLog log;

        QCOMPARE(DFU::dfu_util::execution_test(), passes);
        // Exactly one verdict line, equal to the row's.
        QCOMPARE(log.starting_with("info: Result of execution test:"), QStringList{verdict});
    }
};

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "tst_command_runner.moc"
