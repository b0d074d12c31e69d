#pragma once

// Shared by the fuzz targets: property checks that stop the run, and a quiet log.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// When a property does not hold: prints it with the detail and aborts, so that libFuzzer keeps
// the input as a crash file.
void require(bool holds, char const* property, QString const& detail = QString());

// The decoders log every defect they meet; in a fuzz run that is only noise and time.
void silence_messages();

QByteArray bytes_of(uint8_t const* data, size_t size);

} // namespace fuzz
