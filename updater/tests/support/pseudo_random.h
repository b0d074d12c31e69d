#pragma once

#include <QByteArray>
#include <cstdint>

namespace fixtures {

// Bytes from a small linear congruential generator: the same seed gives the same bytes; every
// value occurs, NUL included, and erased flash (0xFF) is rare.
QByteArray pseudo_random_bytes(int size, uint32_t seed);

} // namespace fixtures
