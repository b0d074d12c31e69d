#pragma once

#include <QtGlobal>

// Sends a signal to one process. A process id of 0 or less (QProcess gives 0 once its process
// has ended) sends nothing: kill(0, ...) would signal the whole process group, the test runner
// included. True when the signal was sent.
bool send_signal(qint64 pid, int signal);

// Sends a signal to the process group that the process pid leads, as Ctrl-C in a terminal does
// to its foreground group. Nothing for a pid of 0 or less.
bool send_signal_to_group(qint64 pid, int signal);
