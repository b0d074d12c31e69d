#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

class SM_A;

// Records the device worker's signals in emission order, in the thread that emits them: "A0" to
// "A7" for the entered signals, the name without "sig_" for the others, and
// "DeviceError:<message>". Made before the worker, so that the worker has stopped before the log
// goes.
class WorkerSignalLog {
public:
    void watch(SM_A& worker);

    QStringList names() const;
    int count(QString const& name) const { return names().count(name); }
    // The names in order, joined by commas, for looking for a run of signals.
    QString sequence() const { return names().join(','); }

private:
    void add(QString const& name);

    mutable QMutex mutex;
    QStringList recorded;
};
