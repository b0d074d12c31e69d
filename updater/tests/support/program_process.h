#pragma once

// The whole program run as a separate process (fault_matrix_program: the program's main() with a
// remote control), for tests that must see it end: what its window shows, the user's actions,
// and an orderly end checked from outside (exit status, nothing it started still running, its
// temporary directory removed).

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What the window showed at one moment.
struct WindowView {
    QString state;        // the flow's state, "B1" to "B9"
    bool offered = false; // the install button is enabled
    bool bar_visible = false;
    QString bar; // the progress bar's text
    int bar_value = 0;
    QString status; // the status line
    // Reported while "Done" is shown: the read-back file equals the carried image.
    bool read_back_equal = false;
    bool log_visible = false; // the log window is shown

    bool shows_done() const;
};

class ProgramProcess {
public:
    static QString const done_text;
    static constexpr int default_end_ms = 20000;

    // Runs program with the given environment, plus a private TMPDIR (below temp_subdirectory
    // inside it, when given) and a marker by which everything it starts can be found.
    ProgramProcess(QString program, QProcessEnvironment environment,
                   QString const& temp_subdirectory = {});
    ~ProgramProcess(); // kills whatever of it still runs
    ProgramProcess(ProgramProcess const&) = delete;
    ProgramProcess& operator=(ProgramProcess const&) = delete;

    bool start();
    bool running() const;

    WindowView window();         // the latest view
    QList<WindowView> history(); // every view so far, in order
    // Entries into "B3: Upgrading FW", that is clicks the flow acted on.
    int upgrades_started();
    // Some view showed "Done" while the read-back differed from the carried image.
    bool done_without_matching_read_back();
    bool ever_showed_done();

    void click();
    void press_escape();
    void press_key(char key); // a letter key in the window: 'q', 'a'
    void close_window();      // as the window's close button does
    void toggle_log_window(); // Ctrl-L in the window
    // The program's own temporary directory in TMPDIR, while it runs; empty when none.
    QString working_directory() const;
    // The GUI thread handles no event from stall_gui_thread() until resume_gui_thread(), while
    // the worker thread goes on; false when it did not stop within the time given.
    bool stall_gui_thread(int within_ms);
    void resume_gui_thread();
    QString log(); // the program's standard error: its log lines

    QString temp_directory() const { return temp_path; }
    // Processes that carry the marker, besides the program itself: the commands it runs.
    QList<qint64> children() const;
    void kill_children() const;

    // Ends the program as the desktop does at logout (SIGTERM) and checks that it ended in
    // order within end_ms: normal exit with code 0, no process it started still running, its
    // temporary directory removed. problems() names what was wrong.
    bool end_in_order(int end_ms = default_end_ms);
    // Checks the same after the program ended by itself or by an earlier signal, with that
    // exit code.
    bool ended_in_order(int end_ms = default_end_ms, int exit_code = 0);
    QString problems() const { return found_problems.join("; "); }
    // Writes the window's history and the end of the program's log to the test's log.
    void describe();

private:
    void read_output();
    QList<qint64> marked_processes() const;
    QStringList working_directories() const;

    QTemporaryDir temp_root;
    QString temp_path;
    QString marker;
    QProcess process;
    QByteArray pending_output;
    QList<WindowView> views;
    QString error_text;
    QStringList found_problems;
};
