/*
 * Finds the live members of a process group by scanning every numeric entry in /proc and parsing
 * its stat file.
 */
#include "process_group.h"

#include <QDir>
#include <QFile>

namespace {

// /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
bool live_member(QByteArray const& stat, qint64 group) {
    // The last ')' ends the command name, so a name holding its own parentheses or spaces does not
    // shift the fields.
    int const end_of_name = stat.lastIndexOf(')');
    if (end_of_name < 0)
        return false;
    // Skipping ") " leaves state, ppid and pgrp as fields 0, 1 and 2; a state of "Z" marks a
    // zombie.
    QList<QByteArray> const fields = stat.mid(end_of_name + 2).split(' ');
    return fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group;
}

} // namespace

QList<qint64> live_processes_in_group(qint64 group) {
    QList<qint64> found;
    for (QString const& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        qint64 const pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process that exits between the listing and the open fails to open and is skipped.
        if (stat.open(QIODevice::ReadOnly) && live_member(stat.readAll(), group))
            found << pid;
    }
    return found;
}
