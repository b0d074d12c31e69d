#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>

namespace DFU {

// A child process in a process group of its own. Ctrl-C in a terminal signals the whole
// foreground group; a dfu-util write cut off there would leave the unit with a partial image,
// while the program itself ends in order only after the running command has finished.
//
// Started with posix_spawn rather than QProcess: QProcess forks the whole program (copying its
// page tables) for each start, and the listing is started twice a second all the time the tool
// is open; posix_spawn starts the child without that copy. Its standard input is /dev/null; it
// inherits no other descriptor of this program, and SIGPIPE ignored.
class OwnGroupProcess {
public:
    OwnGroupProcess() = default;
    // A process still running is killed with its group and waited for.
    ~OwnGroupProcess();
    OwnGroupProcess(OwnGroupProcess const&) = delete;
    OwnGroupProcess& operator=(OwnGroupProcess const&) = delete;

    // False when the program could not be started (missing, not executable, no pipes).
    bool start(QString const& program, QStringList const& args);
    bool running();
    // Waits up to `within` for the process to end, reading both of its streams meanwhile, so
    // that a chatty child never blocks on a full pipe. True once it has ended.
    bool wait_for_end(std::chrono::milliseconds within);
    // The same, but returns as soon as either stream has given something not yet taken, so that
    // output is passed on as it comes.
    bool wait_for_output_or_end(std::chrono::milliseconds within);
    // What the streams gave since the last call.
    QByteArray take_output();
    QByteArray take_errors();
    // The exit code of a process that ended by itself; -1 when it could not be started or was
    // ended by a signal.
    int exit_code() const;
    // Why the last start() failed, as the system said it; empty after one that succeeded.
    QString start_failure() const { return start_failure_; }

    // Ends the running process and its group: SIGTERM to the group, then SIGKILL to the group
    // when the process has not ended within grace, or else to what it left in its group.
    // Returns once the process has ended.
    void end_group(std::chrono::milliseconds grace);

private:
    bool wait(std::chrono::milliseconds within, bool until_output);
    bool ended();
    bool reap();
    void wait_for_streams(std::chrono::milliseconds within);
    void read_streams();
    void read_ready(int& fd, QByteArray& into);
    void close_streams();

    QString program_;
    QString start_failure_;
    pid_t pid_ = 0;
    bool ended_ = true;  // seen to have ended (or never started)
    bool reaped_ = true; // and its status taken
    int status_ = -1;
    int output_fd_ = -1;
    int errors_fd_ = -1;
    int closed_streams_pause_ms_ = 1;
    QByteArray output_;
    QByteArray errors_;
};

} // namespace DFU
