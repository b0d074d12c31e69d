#pragma once

#include <QByteArray>
#include <QString>

// The raw standard output of a recorded dfu-util run, a file of fixtures/ (with its \r bytes);
// empty when it cannot be read.
QByteArray recorded_output(QString const& name);
