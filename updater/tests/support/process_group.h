#pragma once

#include <QList>
#include <QtGlobal>

// The processes of a process group that still run, read from /proc (Linux). Zombies do not
// count: an orphan's zombie stays until its new parent reaps it, and some init processes never do.
QList<qint64> live_processes_in_group(qint64 group);
