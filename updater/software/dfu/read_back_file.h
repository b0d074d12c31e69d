#pragma once

#include "command_result.h"

#include <QByteArray>
#include <QString>

// The computer's side of a read-back: the file dfu-util writes and the program reads. A fault
// here (a full disk, a missing directory, no permission) says nothing about the unit.
namespace DFU {

// Proves that a file of size bytes can be stored at path: writes one there and deletes it again,
// as dfu-util refuses to write into a file that exists. The reason when it cannot, else empty.
QString storage_fault(QString const& path, qint64 size);

// dfu-util's line telling that it could not create or write its output file; empty when none.
QString file_fault_reported(CommandResult const& result);

// The whole file into *bytes; the reason when it cannot be read, else empty.
QString read_whole_file(QString const& path, QByteArray* bytes);

} // namespace DFU
