/*
 * Renders what was read from a unit as indented log text: the type and firmware revision, or just
 * "Invalid" when the OTP block was not read.
 */
#include "device_info.h"

namespace DFU {

DeviceInfo::operator QString() const {
    QString text = QStringLiteral("DeviceInfo:\n");
    if (!valid)
        return text + QStringLiteral("Invalid");
    // The type prints as its number, not as its product code.
    return text + QStringLiteral("\tDevice type:\t%1\n\tFW_revision:\t%2\n")
                      .arg(unsigned(device_type))
                      .arg(FW_revision);
}

QDebug operator<<(QDebug debug, DeviceInfo const& info) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(info);
    return debug;
}

} // namespace DFU
