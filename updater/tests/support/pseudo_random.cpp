/*
 * Fills size bytes from a 32-bit linear congruential generator started at seed, each byte being
 * the top eight bits of the next state.
 */
#include "pseudo_random.h"

namespace fixtures {

QByteArray pseudo_random_bytes(int size, uint32_t seed) {
    QByteArray bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

} // namespace fixtures
