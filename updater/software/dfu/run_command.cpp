#include "run_command.h"

#include "own_group_process.h"

#include <QDebug>
#include <QProcess>

#include <cstring>

namespace DFU {

namespace {

constexpr int finish_timeout_ms = 30000;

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
        qDebug() << "Start" << program << args;
    else
        qInfo() << "Start" << program << args;
}

// A stream's text up to the first NUL byte, as UTF-8.
QString text_of(QByteArray const& bytes) {
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), bytes.size())));
}

void wait_for_end(QProcess& process) {
    if (process.waitForFinished(finish_timeout_ms))
        return;
    qInfo() << "waitForFinished(): Process did not finish in time, exit status:"
            << process.exitStatus() << "and output:" << text_of(process.readAllStandardOutput());
    qInfo() << "will wait again, forever";
    process.waitForFinished(-1);
}

// A program that could not be started must not look like one that succeeded.
int exit_code_of(QProcess const& process) {
    bool const ran_normally =
        process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit;
    return ran_normally ? process.exitCode() : -1;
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

} // namespace

CommandResult run_command(CmdID id, QStringList const& extra_args, QString const& serial) {
    OwnGroupProcess process;
    Command const& command = commands[id];
    QString const program = program_of(command);
    QStringList const args = selecting_unit(command.args, serial) + extra_args;
    log_start(id, program, args);

    process.start(program, args, QIODevice::ReadWrite);
    wait_for_end(process);

    CommandResult result;
    result.output = text_of(process.readAllStandardOutput());
    result.errors = text_of(process.readAllStandardError());
    result.exit_code = exit_code_of(process);
    if (process.exitStatus() != QProcess::NormalExit || result.exit_code != 0)
        qInfo() << "Exit with" << result.exit_code << "from" << program << args
                << "returned:" << result.output;
    return result;
}

} // namespace DFU
