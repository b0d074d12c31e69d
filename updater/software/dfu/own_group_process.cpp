#include "own_group_process.h"

#include "broken_pipes.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace DFU {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a wait sleeps at most before it looks whether the child has ended: a child may end
// while something it started still holds its streams open.
constexpr milliseconds end_check_interval{10};

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends are closed on exec and lie above the standard streams, so that placing
// them as the child's 1 and 2 never lands on themselves.
bool make_pipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int& end : ends) {
        if (end > STDERR_FILENO)
            continue;
        int const moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(end);
        end = moved;
    }
    if (ends[0] >= 0 && ends[1] >= 0)
        return true;
    close_fd(ends[0]);
    close_fd(ends[1]);
    return false;
}

// The argument vector posix_spawn takes; `bytes` keeps the strings it points into.
std::vector<char*> argument_vector(std::vector<QByteArray>& bytes) {
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// The child leads a group of its own and has no signal blocked. SIGPIPE stays ignored, as this
// program ignores it (see ignore_broken_pipes): reset to its default, it would end a write cut
// off from this program at its next progress line.
void set_child_attributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK));
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signal_set;
    sigemptyset(&signal_set);
    posix_spawnattr_setsigmask(&attributes, &signal_set);
}

// Only the three standard streams reach the child: a descriptor that another part of the program
// left open without close-on-exec would otherwise be held by every dfu-util.
void close_other_descriptors([[maybe_unused]] posix_spawn_file_actions_t& actions) {
#if defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 34)
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
#endif
}

void set_child_streams(posix_spawn_file_actions_t& actions, int output, int errors) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    close_other_descriptors(actions);
}

// posix_spawnp's result: 0, or the reason the program could not be started.
int spawn(pid_t& pid, QString const& program, QStringList const& args, int output, int errors) {
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (QString const& arg : args)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<char*> const argv = argument_vector(bytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    set_child_streams(actions, output, errors);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    set_child_attributes(attributes);
    int const failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

} // namespace

OwnGroupProcess::~OwnGroupProcess() {
    if (!reap()) {
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close_streams();
}

bool OwnGroupProcess::start(QString const& program, QStringList const& args) {
    [[maybe_unused]] static bool const pipes_ignored = (ignore_broken_pipes(), true);
    program_ = program;
    status_ = -1;
    start_failure_.clear();
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (!make_pipe(output) || !make_pipe(errors)) {
        start_failure_ = QStringLiteral("no pipe for its output: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
        qInfo() << program << "could not be started:" << qUtf8Printable(start_failure_);
        close_fd(output[0]);
        close_fd(output[1]);
        return false;
    }
    int const failed = spawn(pid_, program, args, output[1], errors[1]);
    close_fd(output[1]);
    close_fd(errors[1]);
    output_fd_ = output[0];
    errors_fd_ = errors[0];
    if (failed != 0) {
        pid_ = 0;
        start_failure_ = QString::fromLocal8Bit(std::strerror(failed));
        qInfo() << program << "could not be started:" << qUtf8Printable(start_failure_);
        close_streams();
        return false;
    }
    ::fcntl(output_fd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errors_fd_, F_SETFL, O_NONBLOCK);
    ended_ = false;
    reaped_ = false;
    return true;
}

bool OwnGroupProcess::running() {
    return !reap();
}

bool OwnGroupProcess::wait_for_end(milliseconds within) {
    return wait(within, false) && reap();
}

bool OwnGroupProcess::wait_for_output_or_end(milliseconds within) {
    return wait(within, true) && reap();
}

// True once the process has ended; it is left unreaped.
bool OwnGroupProcess::wait(milliseconds within, bool until_output) {
    Clock::time_point const deadline = Clock::now() + within;
    while (!ended()) {
        if (until_output && (!output_.isEmpty() || !errors_.isEmpty()))
            return false;
        auto const left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        wait_for_streams(std::min(left, end_check_interval));
    }
    return true;
}

QByteArray OwnGroupProcess::take_output() {
    return std::exchange(output_, {});
}

QByteArray OwnGroupProcess::take_errors() {
    return std::exchange(errors_, {});
}

int OwnGroupProcess::exit_code() const {
    bool const ran_normally = status_ >= 0 && WIFEXITED(status_); // status_ is set once reaped
    return ran_normally ? WEXITSTATUS(status_) : -1;
}

void OwnGroupProcess::end_group(milliseconds grace) {
    if (pid_ <= 0 || reap()) // kill(-0) would signal this program's own group
        return;
    ::kill(-pid_, SIGTERM);
    if (!wait(grace, false)) {
        qInfo() << program_ << "did not end within" << grace.count()
                << "ms of SIGTERM; sending SIGKILL to its process group";
        ::kill(-pid_, SIGKILL);
        wait_for_end(grace);
        return;
    }
    // Whatever it started and left behind in its group would run on unseen. Swept while the
    // process is still unreaped: once it is reaped and its group empty, the group's number may
    // be given to another group, such as another dfu-util's.
    if (!reaped_)
        ::kill(-pid_, SIGKILL);
    reap();
}

// True once the process has ended, without reaping it: until it is reaped, its id, which is also
// its group's, is not given to another process.
bool OwnGroupProcess::ended() {
    if (ended_)
        return true;
    siginfo_t info = {};
    int result;
    do
        result = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid == 0)
        return false;
    ended_ = true;
    reaped_ = result != 0; // not this program's child any more: nothing left to reap
    return true;
}

// True when there is no process running (any more): once it has ended, it is reaped, and what
// its streams still hold is read and they are closed.
bool OwnGroupProcess::reap() {
    if (!ended())
        return false;
    if (!reaped_) {
        int status = 0;
        pid_t waited;
        do
            waited = ::waitpid(pid_, &status, 0); // at once: it has ended
        while (waited < 0 && errno == EINTR);
        status_ = waited == pid_ ? status : -1;
        reaped_ = true;
    }
    read_streams();
    close_streams();
    return true;
}

void OwnGroupProcess::wait_for_streams(milliseconds within) {
    pollfd streams[2];
    nfds_t count = 0;
    for (int const fd : {output_fd_, errors_fd_}) {
        if (fd >= 0)
            streams[count++] = pollfd{fd, POLLIN, 0};
    }
    // With both streams at their end the child is mostly about to be reaped: look again shortly,
    // then less often, for one that closed them and runs on.
    int timeout = int(within.count());
    if (count == 0) {
        timeout = std::min(timeout, closed_streams_pause_ms_);
        closed_streams_pause_ms_ =
            std::min(2 * closed_streams_pause_ms_, int(end_check_interval.count()));
    }
    if (::poll(streams, count, timeout) <= 0)
        return;
    read_streams();
}

void OwnGroupProcess::read_streams() {
    read_ready(output_fd_, output_);
    read_ready(errors_fd_, errors_);
}

// Reads what the stream holds now; at its end, the stream is closed.
void OwnGroupProcess::read_ready(int& fd, QByteArray& into) {
    char buffer[16384];
    while (fd >= 0) {
        ssize_t const got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            into.append(buffer, int(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // nothing more for now
        else
            close_fd(fd); // its end, or a stream that cannot be read
    }
}

void OwnGroupProcess::close_streams() {
    close_fd(output_fd_);
    close_fd(errors_fd_);
}

} // namespace DFU
