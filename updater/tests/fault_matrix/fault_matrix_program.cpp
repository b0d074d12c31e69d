// The program as its main() runs it, with a remote control for the fault matrix, so that a test
// can run it as a separate process and still act as its user: the window stays offscreen,
// standard input takes the user's actions, one a line ("click" the install button, "escape" or
// "key <letter>" pressed in the window, "close" the window, "log": Ctrl-L in the window, "stall
// <file>": the GUI thread is late), and standard output reports what the window shows, one line
// "window <JSON>" each time that changes and a last one when the event loop ends.
//
// With FAULT_MATRIX_LOG_WINDOW set, it runs as with -l: messages go to the log window.
//
// With FAULT_MATRIX_DFU_UTIL set, every dfu-util command runs that program instead of the
// carried one, for the faults that only a stand-in can make. It is set before the worker starts.

#include "app/process_objects.h"
#include "app/termination_signals.h"
#include "dfu/command.h"
#include "dfu/command_bounds.h"
#include "files/files.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/main_window.h"
#include "gui/process_log_window.h"
#include "gui/progress_bar.h"
#include "state_machines/sm_b.h"
#include "support/running_program.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString const done_text = QStringLiteral("Done. Disconnect USB cable.");
constexpr int report_interval_ms = 20;

void reroute_dfu_util() {
    QString const stand_in = qEnvironmentVariable("FAULT_MATRIX_DFU_UTIL");
    if (stand_in.isEmpty())
        return;
    DFU::Command::path.clear();
    for (auto& [id, command] : DFU::commands)
        command.program = stand_in;
}

// FAULT_MATRIX_BOUNDS="<total ms>,<silence ms>": the runner's time bounds, short enough for a
// row to see a hung command ended.
void shorten_command_bounds() {
    QStringList const bounds = qEnvironmentVariable("FAULT_MATRIX_BOUNDS").split(',');
    if (bounds.size() != 2)
        return;
    DFU::command_bounds.total = std::chrono::milliseconds(bounds[0].toInt());
    DFU::command_bounds.silence = std::chrono::milliseconds(bounds[1].toInt());
}

// A late GUI thread (a loaded machine, a slow repaint): it handles no event at all while the file
// exists, and says that it has begun by a file beside it.
void stall_while_exists(QString const& path) {
    QFile stalled(path + QStringLiteral(".stalled"));
    if (!stalled.open(QIODevice::WriteOnly))
        return;
    stalled.close();
    while (QFile::exists(path))
        QThread::msleep(5);
}

QByteArray working_file(QString const& name) {
    QFile file(Files::external_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Checked independently of the program's own comparison, while "Done" is shown.
bool read_back_equals_carried_image() {
    QByteArray const carried = working_file(Files::desired_FW_fileName_bin);
    return !carried.isEmpty() && working_file(Files::uploaded_FW_fileName_bin) == carried;
}

// Writes what the window shows whenever it changes: on every entry into a flow state (after the
// window has followed it) and on a short timer for everything else.
class WindowReport : public QObject {
public:
    explicit WindowReport(RunningProgram const& program) : program(program) {
        for (QState* state : {sm_B->B1, sm_B->B2, sm_B->B3, sm_B->B4, sm_B->B5, sm_B->B6, sm_B->B7,
                              sm_B->B8, sm_B->B9})
            connect(state, &QState::entered, this, &WindowReport::report);
        connect(&timer, &QTimer::timeout, this, &WindowReport::report);
        // After start-up's own handlers: what is left on screen as the tool ends.
        connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowReport::report);
        timer.start(report_interval_ms);
    }

private:
    void report() {
        QByteArray const line = QJsonDocument(view()).toJson(QJsonDocument::Compact);
        if (line == last)
            return;
        last = line;
        std::fputs(("window " + line + '\n').constData(), stdout);
        std::fflush(stdout);
    }

    QJsonObject view() const {
        ProgressBar const* bar = program.bar();
        QJsonObject view{{"state", program.state()},
                         {"offered", program.offered()},
                         {"bar_visible", bar->isVisible()},
                         {"bar", bar->format()},
                         {"bar_value", bar->value()},
                         {"status", program.status()},
                         {"log_visible", logWindow && logWindow->dialog->isVisible()}};
        if (bar->isVisible() && bar->format() == done_text)
            view.insert("read_back_equal", read_back_equals_carried_image());
        return view;
    }

    RunningProgram const& program;
    QTimer timer;
    QByteArray last;
};

// The user's actions, read from standard input.
class Remote : public QObject {
public:
    explicit Remote(RunningProgram const& program)
        : program(program), input(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&input, &QSocketNotifier::activated, this, &Remote::read_input);
    }

private:
    void read_input() {
        char buffer[256];
        ssize_t const count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false); // closed: nothing more will come
            return;
        }
        pending.append(buffer, int(count));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            act(pending.left(end).trimmed());
            pending.remove(0, end + 1);
        }
    }

    void act(QByteArray const& action) const {
        if (action == "click")
            program.click_install();
        else if (action == "escape")
            QTest::keyClick(mainWindow, Qt::Key_Escape);
        else if (action.startsWith("key ") && action.size() == 5)
            QTest::keyClick(mainWindow, action.at(4));
        else if (action == "close")
            mainWindow->close();
        else if (action == "log")
            press_ctrl_l();
        else if (action.startsWith("stall "))
            stall_while_exists(QString::fromLocal8Bit(action.mid(6)));
    }

    // A window shortcut acts in the active window only.
    static void press_ctrl_l() {
        mainWindow->activateWindow();
        if (QTest::qWaitForWindowActive(mainWindow)) // else the view tells that nothing opened
            QTest::keyClick(mainWindow, Qt::Key_L, Qt::ControlModifier);
    }

    RunningProgram const& program;
    QSocketNotifier input;
    QByteArray pending;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quit_on_termination_signals(&app);
    use_log_window = qEnvironmentVariableIsSet("FAULT_MATRIX_LOG_WINDOW");
    RunningProgram program;
    if (!program.start(false))
        return EXIT_FAILURE;
    reroute_dfu_util();
    shorten_command_bounds();
    WindowReport const report(program);
    Remote const remote(program);
    int const result = QApplication::exec();
    return program.finish(result);
}
