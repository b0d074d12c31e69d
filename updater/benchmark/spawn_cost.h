#pragma once

#include <QString>
#include <QStringList>

namespace bench {

// The cost, to the thread that starts it, of one child process started with QProcess (as the
// program's command runner does) and with posix_spawn, in this process as it is at the time.
struct SpawnCost {
    double cpu_ms = 0;  // the starting thread's CPU time, start to reaped
    double wall_ms = 0; // start to reaped
};

SpawnCost run_with_qprocess(QString const& program, QStringList const& args);
SpawnCost run_with_posix_spawn(QString const& program, QStringList const& args);

} // namespace bench
