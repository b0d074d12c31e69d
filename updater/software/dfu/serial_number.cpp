/*
 * Accepts a serial number only when it has 1 to longest_unit_serial characters and each is an
 * ASCII hexadecimal digit, in either case.
 */
#include "serial_number.h"

namespace DFU {

namespace {

bool is_hex_digit(QChar c) {
    // The UTF-16 code is compared, so a digit from outside ASCII, such as a full-width one, is
    // refused.
    ushort const code = c.unicode();
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') ||
           (code >= 'A' && code <= 'F');
}

} // namespace

bool is_unit_serial(QString const& serial) {
    if (serial.isEmpty() || serial.size() > longest_unit_serial)
        return false;
    for (QChar const c : serial)
        if (!is_hex_digit(c))
            return false;
    return true;
}

} // namespace DFU
