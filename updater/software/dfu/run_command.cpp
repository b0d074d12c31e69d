#include "run_command.h"

#include "abort_request.h"
#include "command_bounds.h"
#include "command_watch.h"
#include "files/qt_compat.h"
#include "logged_output.h"
#include "output_lines.h"

#include <QDebug>

#include <cstring>

namespace DFU {

namespace {

QString program_of(Command const& command) {
    if (Command::path.isEmpty())
        return command.program;
    return Command::path + QStringLiteral("/") + command.program;
}

// The listing is repeated all the time; its start is only worth a line on a verbose stream.
bool start_line_wanted(CmdID id) {
    if (id != list)
        return true;
    QString sink;
    return QDebug(&sink).verbosity() > QDebug::DefaultVerbosity;
}

void log_start(CmdID id, QString const& program, QStringList const& args) {
    if (!start_line_wanted(id))
        return;
    if (id == list)
        qDebug() << "Start" << program << qt_compat::listed(args);
    else
        qInfo() << "Start" << program << qt_compat::listed(args);
}

// A stream's text up to the first NUL byte, as UTF-8.
QString text_of(QByteArray const& bytes) {
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), bytes.size())));
}

// "-S <serial>" goes right after the vendor selection "-d <vendor>": the table's last argument
// may be an option that takes the caller's file.
QStringList selecting_unit(QStringList args, QString const& serial) {
    if (serial.isEmpty())
        return args;
    int const vendor = args.indexOf(QStringLiteral("-d"));
    int const at = vendor >= 0 && vendor + 1 < args.size() ? vendor + 2 : 0;
    args.insert(at, serial);
    args.insert(at, QStringLiteral("-S"));
    return args;
}

RunBound bound_of(CmdID id) {
    if (bounded_by_silence(id))
        return RunBound{command_bounds.silence, true};
    return RunBound{command_bounds.total, false};
}

CommandResult result_of(OwnGroupProcess const& process, WatchedRun const& run) {
    CommandResult result;
    result.output = text_of(run.output);
    result.errors = text_of(run.errors);
    result.timed_out = run.ending == WatchedRun::timed_out;
    result.aborted = run.ending == WatchedRun::aborted;
    if (result.timed_out)
        result.exit_code = exit_code_timed_out;
    else if (result.aborted)
        result.exit_code = exit_code_aborted;
    else
        result.exit_code = process.exit_code(); // -1 for a program that could not be started
    return result;
}

// A run the runner ended is told with what it had printed, as that is all there is to go by.
void log_end(CmdID id, QString const& program, QStringList const& args,
             CommandResult const& result) {
    if (result.timed_out || result.aborted) {
        QDebug line = qInfo();
        line << (result.aborted ? "Abort:" : "Time-out:") << program << qt_compat::listed(args)
             << qUtf8Printable(why_ended(id, result) + QStringLiteral("; output so far:"));
        line.noquote() << logged_output(result.output)
                       << "errors so far:" << logged_output(result.errors);
    } else if (result.exit_code != 0) {
        QDebug line = qInfo();
        line << "Exit with" << result.exit_code << "from" << program << qt_compat::listed(args)
             << "returned:";
        line.noquote() << logged_output(result.output);
    }
}

CommandResult not_started(QString const& program, QStringList const& args) {
    qInfo() << "Abort:" << program << qt_compat::listed(args)
            << "not started, as stopping at once was requested";
    CommandResult result;
    result.exit_code = exit_code_aborted;
    result.aborted = true;
    return result;
}

// Nothing ran: nothing to watch, and the reason instead of an exit code of the program's.
CommandResult start_failed(CmdID id, QString const& program, QStringList const& args,
                           QString const& reason) {
    CommandResult result;
    result.start_failure = reason.isEmpty() ? QStringLiteral("it could not be started") : reason;
    log_end(id, program, args, result);
    return result;
}

} // namespace

CommandResult run_command(CmdID id, QStringList const& extra_args, QString const& serial,
                          std::function<void(QString const&)> const& on_line) {
    Command const& command = commands[id];
    QString const program = program_of(command);
    QStringList const args = selecting_unit(command.args, serial) + extra_args;
    if (abort_requested())
        return not_started(program, args);
    log_start(id, program, args);

    OwnGroupProcess process;
    if (!process.start(program, args))
        return start_failed(id, program, args, process.start_failure());
    OutputLines lines;
    auto const pass_on = [&](QStringList const& complete) {
        for (QString const& line : complete)
            on_line(line);
    };
    auto const pass_chunk = [&](QByteArray const& chunk) {
        pass_on(lines.add(chunk));
        if (QString const bar_so_far = lines.unended(); !bar_so_far.isEmpty())
            on_line(bar_so_far);
    };
    OutputSink const on_output = on_line ? OutputSink(pass_chunk) : OutputSink();
    WatchedRun const run = watch_run(process, bound_of(id), command_bounds.term_grace, on_output);
    if (on_line)
        pass_on(lines.finish());

    CommandResult const result = result_of(process, run);
    log_end(id, program, args, result);
    return result;
}

} // namespace DFU
