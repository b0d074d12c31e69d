#pragma once

#include <QString>

namespace DFU {

// The longest serial number an STM32 boot loader reports: its string descriptor holds at most
// 64 hexadecimal digits.
constexpr int longest_unit_serial = 64;

// A serial number as a unit's boot loader can report it: 1 to 64 hexadecimal digits. Anything
// else on the bus is data the tool never passes on as an argument or uses in a path.
bool is_unit_serial(QString const& serial);

} // namespace DFU
