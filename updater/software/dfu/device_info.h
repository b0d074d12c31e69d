#pragma once

#include "device/fw_info.h"
#include "device/otp_info.h"
#include "device/type.h"

#include <QDebug>
#include <QString>

#include <vector>

namespace DFU {

// One unit found by a scan.
struct DeviceItem {
    QString serial; // as dfu-util lists it
};

struct ScanResult {
    int error = 1; // 0 only when the listing showed exactly one suitable unit
    std::vector<DeviceItem> devices;
    bool no_access = false;  // a unit in DFU mode was seen that this user may not open
    bool timed_out = false;  // the listing did not end in time: no unit counts as found
    bool bad_serial = false; // a unit in DFU mode was listed whose serial number is unusable
};

// What was read from the attached unit.
struct DeviceInfo {
    bool valid = false;  // the OTP block was read and decoded
    QString FW_revision; // revision of the unit's firmware block, once that block was accepted
    Device::OTP_Info OTP_info;
    Device::FW_Info FW_info;
    Device::Type device_type = Device::Invalid; // product type from the OTP record

    operator QString() const;
};

QDebug operator<<(QDebug debug, DeviceInfo const& info);

} // namespace DFU
