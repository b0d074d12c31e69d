/*
 * Starts the program with --headless as a child process and gathers its standard output and error
 * as text. The constructor builds the environment in a fixed order: TMPDIR first, then the
 * explicit changes, then the removals, so a removal beats a change to the same name. Each reading
 * function appends whatever has arrived since the last call, so repeated calls see the whole
 * report.
 */
#include "headless_program.h"

#include <QRegularExpression>

HeadlessProgram::HeadlessProgram(QString const& program, QProcessEnvironment environment,
                                 Start const& start) {
    // An empty Start::tmpdir falls back to this object's own temporary directory.
    environment.insert("TMPDIR", start.tmpdir.isEmpty() ? tmp.path() : start.tmpdir);
    for (auto it = start.changed.begin(); it != start.changed.end(); ++it)
        environment.insert(it.key(), it.value());
    for (QString const& name : start.removed)
        environment.remove(name);
    process.setProcessEnvironment(environment);
    // The wrapper comes first, e.g. {"timeout", "600"} gives "timeout 600 <program> --headless
    // <args>".
    QStringList const command = start.wrapper + QStringList{program, "--headless"} + start.args;
    if (start.own_group) // setsid execs the program in the same process
        process.start("setsid", command);
    else
        process.start(command.front(), command.mid(1));
    clock.start();
}

HeadlessProgram::~HeadlessProgram() {
    process.kill();
    process.waitForFinished();
}

QStringList HeadlessProgram::lines() {
    report += QString::fromUtf8(process.readAllStandardOutput());
    // Empty lines are dropped, including the empty piece after a final newline.
    return report.split('\n', Qt::SkipEmptyParts);
}

QString HeadlessProgram::errors() {
    error_text += QString::fromUtf8(process.readAllStandardError());
    return error_text;
}

QStringList HeadlessProgram::lines_starting(QString const& start) {
    // start is used as a regular expression after "^", so its metacharacters are not taken
    // literally.
    return lines().filter(QRegularExpression("^" + start));
}

bool HeadlessProgram::finished(int within_ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(within_ms);
}

QString HeadlessProgram::problems() {
    // Only the last 3000 characters of the error stream are included.
    return lines().join('\n') + "\n--- error stream:\n" + errors().right(3000);
}
