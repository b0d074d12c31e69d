#include "command_line.h"

#include "dfu/simulator.h"
#include "process_objects.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <cstring>

namespace {

char const* const description = R"(Upgrades the firmware of a Brelmor unit in DFU mode.

Headless mode (--headless) runs the same flow without a window and needs no display. Every
change of what the window would show is one line on standard output:
  status: <status line as plain text>
  phase: <progress bar text: Upgrading firmware, Uploading & verifying,
          Done. Disconnect USB cable., FW differs, or none>
  offer: yes|no                     (the install button is active or not)
  result: done|failed|refused|no-unit
  unit: serial=<serial> product=<name> before=<revision> after=<revision>
        result=<done|failed|refused|offered> seconds=<n.n>   (one line per unit)
A revision that is not known prints as "unknown".

Exit status: 0 verified (or ended by a signal between units), 1 the write or the verification
failed (or a signal cut an upgrade short), 2 refused (another product, blank OTP), 3 no unit
within --wait, 4 start-up failed, 5 with --once and without --install: an upgrade would be made.)";

int wait_seconds_of(QString const& text, bool* ok) {
    int const seconds = text.toInt(ok);
    *ok = *ok && seconds >= 0;
    return seconds;
}

bool fail(QString const& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return false;
}

void log_simulator_flags(bool s_set, bool S_set) {
    auto const text_of = [](bool value) { return value ? "true" : "false"; };
    qDebug().nospace() << "Initial value of 'simulator::use'=" << text_of(simulator::use)
                       << ", isSet('-s')=" << text_of(s_set) << ", isSet('-S')=" << text_of(S_set);
}

} // namespace

bool parse_arguments(QCoreApplication* app) {
    QCommandLineOption const use_simulator({"s", "use-simulator"},
                                           "Use simulated device interaction.");
    QCommandLineOption const no_use_simulator({"S", "no-use-simulator"},
                                              "Disable use of simulated device interaction.");
    QCommandLineOption const log_window({"l", "use-log-window"},
                                        "Enable use of log window (open it with Ctrl-l)");
    QCommandLineOption const headless("headless", "Run without a window; report on standard "
                                                  "output (see above).");
    QCommandLineOption const install("install", "Headless: write the carried firmware whenever "
                                                "the upgrade is offered, once per connection.");
    QCommandLineOption const once("once", "Headless: end after the first unit's outcome.");
    QCommandLineOption const wait("wait",
                                  "Headless: end with exit status 3 when no unit comes within "
                                  "<seconds> (after start-up and after each unit's removal).",
                                  "seconds");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    QCommandLineOption const help = parser.addHelpOption();
    parser.addOptions({use_simulator, no_use_simulator, log_window, headless, install, once, wait});
    if (!parser.parse(app->arguments()))
        return fail(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);

    log_simulator_flags(parser.isSet(use_simulator), parser.isSet(no_use_simulator));
    if (parser.isSet(use_simulator))
        simulator::use = true;
    if (parser.isSet(no_use_simulator))
        simulator::use = false;
    if (parser.isSet(log_window))
        use_log_window = true;

    headless_options.headless = parser.isSet(headless);
    headless_options.install = parser.isSet(install);
    headless_options.once = parser.isSet(once);
    if (parser.isSet(wait)) {
        bool ok = false;
        headless_options.wait_seconds = wait_seconds_of(parser.value(wait), &ok);
        if (!ok)
            return fail(QStringLiteral("--wait takes a whole number of seconds"));
    }
    bool const headless_only = parser.isSet(install) || parser.isSet(once) || parser.isSet(wait);
    if (headless_only && !headless_options.headless)
        return fail(QStringLiteral("--install, --once and --wait need --headless"));
    return true;
}

bool wants_no_window(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char const* const arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        for (char const* option : {"--headless", "--help", "-h", "--help-all", "-?"})
            if (std::strcmp(arg, option) == 0)
                return true;
    }
    return false;
}
