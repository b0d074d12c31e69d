#pragma once

#include <QDebug>

namespace support_misc {

enum Platform : int { Linux = 0, macOS = 1, windows = 2, unknown = 3 };

// The platform this program is built for.
Platform compiled_for_platform();
bool compiled_for_platform(Platform p);

// Writes the platform's name unquoted; nothing for a value outside the enumeration.
QDebug operator<<(QDebug debug, Platform p);

// Build switch, only logged at start-up.
constexpr bool compiled_w_DEBUG = false;

} // namespace support_misc
