/*
 * Maps the Qt platform macro seen at compile time to a Platform value, and writes a platform's
 * name to QDebug.
 */
#include "platform.h"

namespace support_misc {

Platform compiled_for_platform() {
#if defined(Q_OS_MACOS)
    return macOS;
#elif defined(Q_OS_WIN)
    return windows;
#elif defined(Q_OS_LINUX)
    return Linux;
#else
    // This is the answer for a target that none of the three macros checked above names.
    return unknown;
#endif
}

bool compiled_for_platform(Platform p) {
    return p == compiled_for_platform();
}

namespace {
char const* name_of(Platform p) {
    switch (p) {
    case Linux:
        return "Linux";
    case macOS:
        return "macOS";
    case windows:
        return "windows";
    case unknown:
        return "unknown";
    }
    // This is reached only for a value outside the enumeration, which then writes an empty name.
    return "";
}
} // namespace

QDebug operator<<(QDebug debug, Platform p) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << name_of(p);
    return debug;
}

} // namespace support_misc
