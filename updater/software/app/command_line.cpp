/*
 * Turns the program's arguments into a CommandLine, with no application object needed.
 * parse_command_line builds a Parser, which registers every option with a QCommandLineParser, and
 * lets Qt parse the arguments. It then checks in a fixed order: a parse error, help, version,
 * stray words, and last the option values in choices_of. Every usage error becomes an error
 * request whose message names the program and points to --help. command_line_help builds a fresh
 * Parser only to get Qt's help text, which includes the long description.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// Given to the parser as its application description, so --help prints it above the option list.
char const* const description = R"(Upgrades the firmware of a Brelmor unit in DFU mode.

Headless mode (--headless) runs the same flow without a window and needs no display. Every
change of what the window would show is one line on standard output:
  status: <status line as plain text>
  phase: <progress bar text: Upgrading firmware, Restarting the unit, Uploading & verifying,
          Done. Disconnect USB cable., FW differs, or none>
  offer: yes|no                     (the install button is active or not)
  progress: write|check <n>%        (dfu-util's progress; one line a second at most, and 100%)
  result: done|failed|refused|unusable|no-unit reason=<reason>
  unit: serial=<serial> product=<name> before=<revision> after=<revision>
        result=<done|failed|refused|offered> seconds=<n.n>   (one line per unit)
A revision that is not known prints as "unknown", so does "after" of a unit not read again
after its write. Reasons: done: verified; failed: write-exit-<n>, stalled, check-differs,
host-disk, not-back, revision-unchanged, gone, stopped-before-write, stopped-before-check,
stopped; refused: other-product, blank-otp; unusable: several-units, no-access, unreadable,
bad-serial, host-disk, and with --parallel no-serial, shared-serial; no-unit: wait-limit. With
--parallel every line of a unit starts with "unit=<serial> ". Every line is printable ASCII: any
other byte of a field prints as \xHH, and so do a space and a backslash in <serial>.

Exit status: 0 verified (or ended by a signal between units), 1 the write or the check failed
or was cut short, or a written unit did not come back, 2 refused (another product, blank OTP),
3 no unit within --wait, 4 start-up failed, 5 with --once and without --install: an upgrade would
be made, 6 a unit is attached but cannot be used (two units, no access, unreadable, a serial
number no boot loader reports, a full temporary folder). With --parallel: 0 only when every
unit is done, else 1 if any failed, else 6, 2, 5 in that order.
With or without a window: 64 a wrong command line (unknown option, missing or wrong value,
extra word, headless-only option without --headless).)";

// The parser with every option of the program, in the order the help lists them.
struct Parser {
    // The body runs after every option field below is built, so all of them can be added to the
    // parser there.
    Parser();

    // Holds the parse result; isSet and value are asked with the option fields below, which match
    // only because they were added to this parser.
    QCommandLineParser parser;
    // Qt's own help option would add --help-all, for the options of an application object,
    // which are not taken: the command line is read before there is one.
    QCommandLineOption const help{{"h", "help"}, "Displays help on commandline options."};
    QCommandLineOption const version{{"v", "version"}, "Displays version information."};
    QCommandLineOption const use_simulator{{"s", "use-simulator"},
                                           "Use simulated device interaction."};
    // -s and -S can both be given; both are recorded here, and use_command_line applies -S last,
    // so it wins.
    QCommandLineOption const no_use_simulator{{"S", "no-use-simulator"},
                                              "Disable use of simulated device interaction."};
    QCommandLineOption const log_window{{"l", "use-log-window"},
                                        "Enable use of log window (open it with Ctrl-l)"};
    // Takes a value; an empty one is refused in choices_of.
    QCommandLineOption const record{"record",
                                    "Append one JSON line per unit outcome to <file>, with or "
                                    "without a window.",
                                    "file"};
    QCommandLineOption const headless{"headless", "Run without a window; report on standard "
                                                  "output (see above)."};
    QCommandLineOption const install{"install", "Headless: write the carried firmware whenever "
                                                "the upgrade is offered, once per connection."};
    QCommandLineOption const once{"once", "Headless: end after the first unit's outcome."};
    QCommandLineOption const parallel{"parallel",
                                      "Headless: serve every attached unit at once; each report "
                                      "line of a unit starts with unit=<serial>."};
    // Without this option wait_seconds keeps its default of -1, no limit; a given value must be a
    // whole number of zero or more.
    QCommandLineOption const wait{"wait",
                                  "Headless: end with exit status 3 when no unit comes within "
                                  "<seconds> (after start-up and after each unit's removal).",
                                  "seconds"};
};

Parser::Parser() {
    // The description is plain ASCII, so reading it as Latin-1 loses nothing.
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addOptions({help, version, use_simulator, no_use_simulator, log_window, record, headless,
                       install, once, wait, parallel});
}

// Builds a result that asks for no run: every choice keeps its default, so only request and
// message count.
CommandLine answer(CommandLine::Request request, QString const& message = {}) {
    CommandLine command_line;
    command_line.request = request;
    command_line.message = message;
    return command_line;
}

// Every usage error reads as "<program>: <problem> See --help.", for example "tool: --record takes
// a file name. See --help.".
CommandLine wrong(QString const& program, QString const& problem) {
    return answer(CommandLine::Request::error, program + ": " + problem + " See --help.");
}

// Accepts only a base-10 whole number of zero or more: "30" gives 30 with ok true, "-5" gives ok
// false, and "abc" or "1.5" give ok false. A zero is accepted and means no waiting at all.
int wait_seconds_of(QString const& text, bool* ok) {
    int const seconds = text.toInt(ok);
    *ok = *ok && seconds >= 0;
    return seconds;
}

// The choices of a command line that parsed, or what is wrong with their values.
CommandLine choices_of(Parser const& p, QString const& program) {
    // Starts as a run request, so a command line with no problem is run with the choices filled in
    // below.
    CommandLine choices;
    choices.use_simulator = p.parser.isSet(p.use_simulator);
    choices.no_use_simulator = p.parser.isSet(p.no_use_simulator);
    choices.log_window = p.parser.isSet(p.log_window);
    // An option that is not set has an empty value, which record_path takes to mean no record.
    choices.record_path = p.parser.value(p.record);
    // A form such as --record= parses but leaves the path empty, which would read as no record, so
    // it is refused.
    if (p.parser.isSet(p.record) && choices.record_path.isEmpty())
        return wrong(program, QStringLiteral("--record takes a file name."));
    choices.headless.headless = p.parser.isSet(p.headless);
    choices.headless.install = p.parser.isSet(p.install);
    choices.headless.once = p.parser.isSet(p.once);
    choices.headless.parallel = p.parser.isSet(p.parallel);
    if (p.parser.isSet(p.wait)) {
        bool ok = false;
        choices.headless.wait_seconds = wait_seconds_of(p.parser.value(p.wait), &ok);
        if (!ok)
            return wrong(program, QStringLiteral("--wait takes a whole number of seconds."));
    }
    // Checked last, so with "--once --wait x" the error shown is the bad number, not the missing
    // --headless. --record and -l work with or without --headless.
    bool const headless_only = p.parser.isSet(p.install) || p.parser.isSet(p.once) ||
                               p.parser.isSet(p.wait) || p.parser.isSet(p.parallel);
    if (headless_only && !choices.headless.headless)
        return wrong(program,
                     QStringLiteral("--install, --once, --wait and --parallel need --headless."));
    return choices;
}

} // namespace

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine parse_command_line(QStringList const& arguments) {
    // value(0) gives an empty string for an empty list instead of failing; fileName keeps only the
    // last part, so "/usr/bin/tool" gives "tool".
    QString const program = QFileInfo(arguments.value(0)).fileName();
    Parser p;
    // parse, unlike process, does not end the program, so an unknown option or a missing value
    // comes back as errorText and the exit status stays with the caller.
    if (!p.parser.parse(arguments))
        return wrong(program, p.parser.errorText());
    if (p.parser.isSet(p.help))
        return answer(CommandLine::Request::help);
    // Help and version come before the checks on stray words and values, so "-v --wait x" prints
    // the version even though the wait is wrong.
    if (p.parser.isSet(p.version))
        return answer(CommandLine::Request::version,
                      program + QStringLiteral(" ") + QStringLiteral(UPDATER_VERSION));
    QStringList const extra = p.parser.positionalArguments();
    // Only the first stray word is named in the message.
    if (!extra.isEmpty())
        return wrong(program, QStringLiteral("Unexpected argument '%1'.").arg(extra.front()));
    return choices_of(p, program);
}

QString command_line_help() {
    // A new Parser holds the same options and description, so the help matches what
    // parse_command_line accepts.
    return Parser().parser.helpText();
}
