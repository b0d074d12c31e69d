/*
 * Times one child process, started and reaped by the calling thread, once through QProcess and
 * once through posix_spawn with a pipe on its stdout. Both go through timed(), which reads the
 * steady clock and the thread's CPU time around the whole run.
 */
#include "spawn_cost.h"

#include "clocks.h"

#include <QProcess>

#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// The CPU figure covers the calling thread only, while the wall figure includes the child's whole
// life.
template <typename Run> SpawnCost timed(Run run) {
    TimePoint const begin = Clock::now();
    double const cpu_begin = thread_cpu_ms();
    run();
    return {thread_cpu_ms() - cpu_begin, ms_between(begin, Clock::now())};
}

// Reads the child's standard output to its end, as the command runner keeps it.
void drain(int fd) {
    char buffer[4096];
    // Reads until end of file or an error. End of file comes only after the parent's copy of the
    // write end is closed.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

SpawnCost run_with_qprocess(QString const& program, QStringList const& args) {
    return timed([&] {
        QProcess process;
        process.start(program, args, QIODevice::ReadWrite);
        // Waits up to 30 s for the child, then takes whatever output it buffered.
        process.waitForFinished(30000);
        process.readAllStandardOutput();
    });
}

SpawnCost run_with_posix_spawn(QString const& program, QStringList const& args) {
    QByteArray const path = program.toLocal8Bit();
    // argv[0] is the program path. The text is converted before timing starts, so only the spawn
    // itself is timed.
    std::vector<QByteArray> arg_bytes{path};
    for (QString const& arg : args)
        arg_bytes.push_back(arg.toLocal8Bit());
    return timed([&] {
        std::vector<char*> argv;
        for (QByteArray& arg : arg_bytes)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child except the copy that dup2 puts on its
        // stdout. If the pipe fails, the run returns at once.
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t child = 0;
        int const started =
            posix_spawn(&child, path.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end here, so the drain ends when the child exits.
        close(out[1]);
        if (started == 0)
            drain(out[0]);
        close(out[0]);
        int status = 0;
        // The child is reaped only if it started; a failed spawn leaves no process to wait for.
        if (started == 0)
            waitpid(child, &status, 0);
    });
}

} // namespace bench
