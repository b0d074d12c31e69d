#include "desired_firmware.h"

#include "files/files.h"

#include <QDebug>

namespace DFU {

Device::FW_Info read_FW_Info_from_desired_FW() {
    QString const path =
        Files::external_dir.path() + QStringLiteral("/") + Files::desired_FW_fileName_bin;
    qDebug() << "Reading desired FW_Info from " << path;
    return Device::make_FW_Info(path);
}

Device::FW_Info const& desired_FW_Info() {
    static Device::FW_Info cache;
    static bool read = false;
    // Set before reading, so that a failed read is not repeated.
    if (!read) {
        read = true;
        cache = read_FW_Info_from_desired_FW();
    }
    return cache;
}

} // namespace DFU
