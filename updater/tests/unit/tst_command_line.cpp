// The command line read into what it asks for, as main() reads it before any application object
// exists, and its choices put where start-up looks for them.

#include "app/command_line.h"
#include "app/command_line_use.h"
#include "app/process_objects.h"
#include "dfu/simulator.h"
#include "support/message_log.h"

#include <QtTest>

namespace {

// Messages name the program by its file name, whatever the path it was started by.
QString const program_path = "/opt/tools/brelmor-updater";

// parse_command_line takes the whole argument list with the program first, as main() receives it;
// the expected messages give only the file name of program_path.
CommandLine parsed(QStringList const& args) {
    return parse_command_line(QStringList{program_path} + args);
}

} // namespace

// Lets CommandLine::Request be a column type for the data rows and QFETCH.
Q_DECLARE_METATYPE(CommandLine::Request)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Rules the rows fix: help wins over version in any order, yet an unknown option wins over
    // help; version wins over a stray word; every error ends in "See --help.", and run and help
    // requests leave the message empty.
    void requests_data() {
        using Request = CommandLine::Request;
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("message");

        // UPDATER_VERSION is joined to the literal at compile time, so the message is the program
        // name, a space and the version.
        QString const version = "brelmor-updater " UPDATER_VERSION;
        QString const need_headless = "brelmor-updater: --install, --once, --wait and --parallel "
                                      "need --headless. See --help.";
        QString const wait_number =
            "brelmor-updater: --wait takes a whole number of seconds. See --help.";

        QTest::newRow("nothing") << QStringList{} << Request::run << "";
        // Every accepted option at once, with --wait 0 counted as a whole number, still asks for a
        // plain run.
        QTest::newRow("every option")
            << QStringList{"-s",     "-S", "-l",         "--headless", "--install",  "--once",
                           "--wait", "0",  "--parallel", "--record",   "units.jsonl"}
            << Request::run << "";
        QTest::newRow("--help") << QStringList{"--help"} << Request::help << "";
        QTest::newRow("-h") << QStringList{"-h"} << Request::help << "";
        QTest::newRow("help before version")
            << QStringList{"--version", "--help"} << Request::help << "";
        QTest::newRow("--version") << QStringList{"--version"} << Request::version << version;
        QTest::newRow("-v") << QStringList{"-v"} << Request::version << version;
        // Short options can be bundled: -sv sets -s and asks for the version.
        QTest::newRow("-sv") << QStringList{"-sv"} << Request::version << version;

        QTest::newRow("unknown long option")
            << QStringList{"--bogus"} << Request::error
            << "brelmor-updater: Unknown option 'bogus'. See --help.";
        QTest::newRow("unknown short option") << QStringList{"-x"} << Request::error
                                              << "brelmor-updater: Unknown option 'x'. See --help.";
        QTest::newRow("Qt's --help-all")
            << QStringList{"--help-all"} << Request::error
            << "brelmor-updater: Unknown option 'help-all'. See --help.";
        // -platform is read as the bundle -p -l -a -t -f -o -r -m; l is the log window option, so
        // each other letter is listed as unknown, in order.
        QTest::newRow("Qt's -platform")
            << QStringList{"-platform", "offscreen"} << Request::error
            << "brelmor-updater: Unknown options: p, a, t, f, o, r, m. See --help.";
        QTest::newRow("unknown option beside --help")
            << QStringList{"--help", "--bogus"} << Request::error
            << "brelmor-updater: Unknown option 'bogus'. See --help.";
        QTest::newRow("extra word") << QStringList{"foo"} << Request::error
                                    << "brelmor-updater: Unexpected argument 'foo'. See --help.";
        QTest::newRow("extra words after an option")
            << QStringList{"-s", "foo", "bar"} << Request::error
            << "brelmor-updater: Unexpected argument 'foo'. See --help.";
        // "--" ends the options, so -s after it is an argument and is refused.
        QTest::newRow("word after --") << QStringList{"--", "-s"} << Request::error
                                       << "brelmor-updater: Unexpected argument '-s'. See --help.";
        QTest::newRow("extra word beside --version")
            << QStringList{"--version", "foo"} << Request::version << version;
        QTest::newRow("--wait without value")
            << QStringList{"--headless", "--wait"} << Request::error
            << "brelmor-updater: Missing value after '--wait'. See --help.";
        QTest::newRow("--wait not a number")
            << QStringList{"--headless", "--wait", "soon"} << Request::error << wait_number;
        // -1 is refused with the same message as a word: the value must be a whole number of zero
        // or more, and nothing after "=" counts as no number.
        QTest::newRow("--wait negative")
            << QStringList{"--headless", "--wait", "-1"} << Request::error << wait_number;
        QTest::newRow("--wait empty")
            << QStringList{"--headless", "--wait="} << Request::error << wait_number;
        // --install, --once, --wait and --parallel are refused without --headless, while --record
        // is allowed with a window.
        QTest::newRow("--install without --headless")
            << QStringList{"--install"} << Request::error << need_headless;
        QTest::newRow("--once without --headless")
            << QStringList{"-s", "--once"} << Request::error << need_headless;
        QTest::newRow("--wait without --headless")
            << QStringList{"--wait", "5"} << Request::error << need_headless;
        QTest::newRow("--parallel without --headless")
            << QStringList{"--parallel"} << Request::error << need_headless;
        QTest::newRow("--record with a window")
            << QStringList{"--record", "units.jsonl"} << Request::run << "";
    }
    void requests() {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Request, request);
        QFETCH(QString, message);
        CommandLine const command_line = parsed(args);
        QCOMPARE(command_line.request, request);
        QCOMPARE(command_line.message, message);
    }

    // wait is -1 when --wait is not given; -s and -S are kept apart here, both true when both are
    // given, and only use_command_line decides between them.
    void choices_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("s");
        QTest::addColumn<bool>("S");
        QTest::addColumn<bool>("log_window");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("once");
        QTest::addColumn<int>("wait");

        QTest::newRow("nothing") << QStringList{} << false << false << false << false << false
                                 << false << -1;
        QTest::newRow("-s") << QStringList{"-s"} << true << false << false << false << false
                            << false << -1;
        QTest::newRow("long names")
            << QStringList{"--use-simulator", "--no-use-simulator", "--use-log-window"} << true
            << true << true << false << false << false << -1;
        QTest::newRow("-sl") << QStringList{"-sl"} << true << false << true << false << false
                             << false << -1;
        QTest::newRow("-S") << QStringList{"-S"} << false << true << false << false << false
                            << false << -1;
        QTest::newRow("--headless")
            << QStringList{"--headless"} << false << false << false << true << false << false << -1;
        // Headless options mixed with -s: the order of --wait and -s does not matter, and 120 is
        // taken as seconds.
        QTest::newRow("station") << QStringList{"--headless", "--install", "--wait", "120", "-s"}
                                 << true << false << false << true << true << false << 120;
        QTest::newRow("--wait=0") << QStringList{"--headless", "--once", "--wait=0"} << false
                                  << false << false << true << false << true << 0;
    }
    void choices() {
        QFETCH(QStringList, args);
        QFETCH(bool, s);
        QFETCH(bool, S);
        QFETCH(bool, log_window);
        QFETCH(bool, headless);
        QFETCH(bool, install);
        QFETCH(bool, once);
        QFETCH(int, wait);
        // Every row here must parse as a run request; the choices are only checked for runs.
        CommandLine const command_line = parsed(args);
        QCOMPARE(command_line.request, CommandLine::Request::run);
        QCOMPARE(command_line.use_simulator, s);
        QCOMPARE(command_line.no_use_simulator, S);
        QCOMPARE(command_line.log_window, log_window);
        QCOMPARE(command_line.headless.headless, headless);
        QCOMPARE(command_line.headless.install, install);
        QCOMPARE(command_line.headless.once, once);
        QCOMPARE(command_line.headless.wait_seconds, wait);
    }

    // -S wins over -s in either order; start-up reads the globals, not the command line.
    void choices_reach_start_up_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<bool>("log_window");
        QTest::addColumn<QString>("flags");

        QTest::newRow("nothing") << QStringList{} << false << false
                                 << "isSet('-s')=false, isSet('-S')=false";
        QTest::newRow("-s") << QStringList{"-s"} << true << false
                            << "isSet('-s')=true, isSet('-S')=false";
        QTest::newRow("-s -S") << QStringList{"-s", "-S"} << false << false
                               << "isSet('-s')=true, isSet('-S')=true";
        QTest::newRow("-S -s") << QStringList{"-S", "-s"} << false << false
                               << "isSet('-s')=true, isSet('-S')=true";
        QTest::newRow("-l") << QStringList{"-l"} << false << true
                            << "isSet('-s')=false, isSet('-S')=false";
    }
    // The globals start from values unlike any row's result, so the checks show use_command_line
    // overwrites each of them: the headless options come back cleared with wait -1 even when no
    // headless option is given.
    void choices_reach_start_up() {
        QFETCH(QStringList, args);
        QFETCH(bool, simulated);
        QFETCH(bool, log_window);
        QFETCH(QString, flags);
        simulator::use = false;
        use_log_window = false;
        headless_options = HeadlessOptions{true, true, true, 7};
        MessageLog const log;

        use_command_line(parsed(args));

        QCOMPARE(simulator::use, simulated);
        QCOMPARE(use_log_window, log_window);
        QVERIFY(!headless_options.headless && !headless_options.install && !headless_options.once);
        QCOMPARE(headless_options.wait_seconds, -1);
        // Exactly one debug line: the value of simulator::use before the change, false as set
        // above, followed by whether each flag was given.
        QCOMPARE(log.lines(),
                 QStringList{"debug: Initial value of 'simulator::use'=false, " + flags});
    }

    void headless_choices_reach_start_up() {
        // Starting from default options, every headless choice and the wait of 9 seconds reach the
        // globals.
        headless_options = HeadlessOptions{};
        use_command_line(parsed({"--headless", "--install", "--once", "--wait", "9"}));
        QVERIFY(headless_options.headless && headless_options.install && headless_options.once);
        QCOMPARE(headless_options.wait_seconds, 9);
    }

    // Needs this test's application object, as main() makes one only for the help.
    void help_lists_the_version_option_and_the_usage_status() {
        // The usage line starts with the program as this process was started, unlike the error
        // messages, which give only a file name; the help names the exit status for a wrong
        // command line and does not list --help-all, which the requests rows show refused.
        QString const help = command_line_help();
        QVERIFY(
            help.startsWith("Usage: " + QCoreApplication::arguments().first() + " [options]\n"));
        QVERIFY(help.contains("-v, --version"));
        QVERIFY(help.contains("64 a wrong command line"));
        QVERIFY(!help.contains("--help-all"));
    }
};

// A core application without a GUI is enough for the help text's use of the process arguments.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
