/*
 * Runs the program under test as a child with an offscreen platform, a private TMPDIR and a unique
 * marker variable, and reads its standard output line by line. Lines starting "window " carry a
 * JSON snapshot that becomes a WindowView appended to views; other output lines are dropped.
 * Commands go to the program as text lines on its standard input. Through /proc the marker finds
 * every process the program started, so the destructor can kill them and end_in_order can count
 * them. A row calls start, drives the program, then calls end_in_order, which sends SIGTERM and
 * checks the exit, leftover processes and the working directory.
 */
#include "program_process.h"
#include "support/process_signal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <sys/types.h>

namespace {

// Set in the child's environment to this object's marker; descendants that inherit the environment
// carry it too.
constexpr char const* marker_variable = "FAULT_MATRIX_RUN";
constexpr int start_ms = 20000;
constexpr int kill_ms = 5000;

QByteArray const view_prefix = "window ";

// Missing keys fall back to Qt's defaults: empty strings, false and 0.
WindowView view_of(QByteArray const& json) {
    QJsonObject const object = QJsonDocument::fromJson(json).object();
    WindowView view;
    view.state = object.value("state").toString();
    view.offered = object.value("offered").toBool();
    view.bar_visible = object.value("bar_visible").toBool();
    view.bar = object.value("bar").toString();
    view.bar_value = object.value("bar_value").toInt();
    view.status = object.value("status").toString();
    view.read_back_equal = object.value("read_back_equal").toBool();
    view.log_visible = object.value("log_visible").toBool();
    return view;
}

QByteArray file_bytes(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Zombies have an empty environment: only processes that still run are found.
bool carries(QString const& pid, QByteArray const& variable) {
    // environ holds NUL-separated "NAME=value" entries, and the match is against a whole entry.
    return file_bytes("/proc/" + pid + "/environ").split('\0').contains(variable);
}

} // namespace

QString const ProgramProcess::done_text = QStringLiteral("Done. Disconnect USB cable.");

bool WindowView::shows_done() const {
    return bar_visible && bar == ProgramProcess::done_text;
}

ProgramProcess::ProgramProcess(QString program, QProcessEnvironment environment,
                               QString const& temp_subdirectory)
    : temp_path(temp_root.path()), marker(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (!temp_subdirectory.isEmpty()) {
        temp_path = temp_root.filePath(temp_subdirectory);
        QDir().mkpath(temp_path);
    }
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Debug output is enabled only for the default category, as the program's own messages need.
    environment.insert("QT_LOGGING_RULES", "*.debug=false;default.debug=true");
    environment.insert("TMPDIR", temp_path);
    environment.insert(marker_variable, marker);
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    // Output is parsed as it arrives, so views grows whenever the test lets the event loop run.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { read_output(); });
}

// For a row that failed: what the window went through and how the program's log ends.
void ProgramProcess::describe() {
    QStringList lines;
    for (WindowView const& view : history()) {
        QString const line = QString("%1 offered=%2 bar=%3\"%4\"%5 status=%6")
                                 .arg(view.state)
                                 .arg(view.offered)
                                 .arg(view.bar_visible ? "" : "hidden ")
                                 .arg(view.bar, view.read_back_equal ? " (read-back equal)" : "",
                                      view.status.simplified());
        // Consecutive views that differ only in bar_value give the same line and are printed once.
        if (lines.isEmpty() || lines.last() != line) // the bar's progress alone is not shown
            lines << line;
    }
    qInfo().noquote() << "The window showed:\n" + lines.join('\n');
    // Only the last 6000 characters of the error stream are shown.
    qInfo().noquote() << "The program's log ended with:\n" + log().right(6000);
}

ProgramProcess::~ProgramProcess() {
    // describe runs first, while the process and its output can still be read.
    if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("FAULT_MATRIX_VERBOSE"))
        describe();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kill_ms);
    }
    // Runs even after the main process has ended, since processes carrying the marker may outlive
    // it.
    kill_children();
}

bool ProgramProcess::start() {
    // Success means the first window snapshot arrived, not only that the process started; false if
    // the program exits or start_ms passes first.
    process.start();
    if (!process.waitForStarted(start_ms))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (views.isEmpty() && running() && timer.elapsed() < start_ms)
        QTest::qWait(10);
    return !views.isEmpty();
}

bool ProgramProcess::running() const {
    return process.state() == QProcess::Running;
}

void ProgramProcess::read_output() {
    pending_output += process.readAllStandardOutput();
    // An incomplete last line stays in pending_output until its newline arrives.
    for (int end = pending_output.indexOf('\n'); end >= 0; end = pending_output.indexOf('\n')) {
        QByteArray const line = pending_output.left(end);
        pending_output.remove(0, end + 1);
        if (line.startsWith(view_prefix))
            views << view_of(line.mid(view_prefix.size()));
    }
}

WindowView ProgramProcess::window() {
    // read_output is called directly so that data not yet delivered through the signal is
    // included.
    read_output();
    return views.isEmpty() ? WindowView() : views.last();
}

QList<WindowView> ProgramProcess::history() {
    read_output();
    return views;
}

int ProgramProcess::upgrades_started() {
    int count = 0;
    QString previous;
    for (WindowView const& view : history()) {
        // Counts entries into B3 from any other state, e.g. the states A, B3, B3, B2, B3 count 2.
        if (view.state == "B3" && previous != "B3")
            ++count;
        previous = view.state;
    }
    return count;
}

bool ProgramProcess::done_without_matching_read_back() {
    for (WindowView const& view : history())
        if (view.shows_done() && !view.read_back_equal)
            return true;
    return false;
}

bool ProgramProcess::ever_showed_done() {
    for (WindowView const& view : history())
        if (view.shows_done())
            return true;
    return false;
}

void ProgramProcess::click() {
    process.write("click\n");
}

void ProgramProcess::press_escape() {
    process.write("escape\n");
}

void ProgramProcess::press_key(char key) {
    process.write(QByteArray("key ") + key + '\n');
}

void ProgramProcess::close_window() {
    process.write("close\n");
}

void ProgramProcess::toggle_log_window() {
    process.write("log\n");
}

QString ProgramProcess::working_directory() const {
    QStringList const found = working_directories();
    // Empty unless exactly one upgrade_* directory exists.
    return found.size() == 1 ? QDir(temp_path).filePath(found.front()) : QString();
}

// A file handshake: creates gui_stall, asks the program to stall on it, then waits for
// gui_stall.stalled to appear. With no event loop running here, waitForBytesWritten(0) pushes the
// queued command out.
bool ProgramProcess::stall_gui_thread(int within_ms) {
    QString const stall = temp_root.filePath("gui_stall");
    QFile file(stall);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    process.write("stall " + stall.toLocal8Bit() + "\n");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(stall + ".stalled")) {
        if (timer.elapsed() > within_ms)
            return false;
        QThread::msleep(5);
        process.waitForBytesWritten(0);
    }
    return true;
}

void ProgramProcess::resume_gui_thread() {
    // Both handshake files are removed, so a later stall_gui_thread starts from a clean state.
    QString const stall = temp_root.filePath("gui_stall");
    QFile::remove(stall);
    QFile::remove(stall + ".stalled");
}

QString ProgramProcess::log() {
    // Error output accumulates across calls, so the result is the whole log so far.
    error_text += QString::fromUtf8(process.readAllStandardError());
    return error_text;
}

QList<qint64> ProgramProcess::marked_processes() const {
    QByteArray const variable = QByteArray(marker_variable) + '=' + marker.toLatin1();
    QList<qint64> found;
    for (QString const& pid : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        qint64 const number = pid.toLongLong(&numeric);
        if (numeric && carries(pid, variable))
            found << number;
    }
    return found;
}

QList<qint64> ProgramProcess::children() const {
    QList<qint64> found = marked_processes();
    // The main process carries the marker too and is removed; processId is 0 once it has ended,
    // and then nothing is removed.
    found.removeAll(process.processId());
    return found;
}

void ProgramProcess::kill_children() const {
    for (qint64 const pid : children())
        send_signal(pid, SIGKILL);
}

QStringList ProgramProcess::working_directories() const {
    return QDir(temp_path).entryList({"upgrade_*"}, QDir::Dirs | QDir::Hidden);
}

bool ProgramProcess::end_in_order(int end_ms) {
    // Cleared so that only the findings of this ending remain.
    found_problems.clear();
    if (!running()) {
        found_problems << "the program had ended before it was asked to";
        return false;
    }
    // Checked before the signal, while the program still runs; ended_in_order then checks that the
    // directory is gone.
    if (working_directories().size() != 1)
        found_problems << "no temporary directory of its own in TMPDIR while it ran";
    send_signal(process.processId(), SIGTERM);
    return ended_in_order(end_ms) && found_problems.isEmpty();
}

bool ProgramProcess::ended_in_order(int end_ms, int exit_code) {
    // waitForFinished is false for a process that had already ended too, so running() decides
    // whether it is still alive.
    if (!process.waitForFinished(end_ms) && running()) {
        found_problems << QString("still running %1 ms after the request to end").arg(end_ms);
        return false;
    }
    read_output();
    if (process.exitStatus() != QProcess::NormalExit)
        found_problems << "crashed";
    else if (process.exitCode() != exit_code)
        found_problems << QString("exit code %1").arg(process.exitCode());
    // Every marked process still alive is counted as left behind.
    QList<qint64> const left = marked_processes();
    if (!left.isEmpty())
        found_problems << QString("%1 process(es) it started still running").arg(left.size());
    if (!working_directories().isEmpty())
        found_problems << "temporary directory left behind: " + working_directories().join(", ");
    return found_problems.isEmpty();
}
