#pragma once

#include "command_result.h"
#include "device_info.h"

// Reading what a unit is and which firmware it runs. Every command selects the unit by its serial
// number, so a unit that took the scanned one's place is refused by dfu-util, not read.
namespace DFU {

// The unit's firmware information block (first 2048 bytes of flash); invalid when unreadable.
// The reads are kept in work_dir, by default the tool's private directory.
Device::FW_Info read_FW_Info(DeviceItem const* item, QString const& work_dir = {});

// Reads the unit's OTP record and firmware block into *info and judges whether the block belongs
// to the product the OTP names. A non-zero exit code leaves *info untouched; the output is then
// the error text for the user. A firmware block dfu-util could not read only leaves the block
// invalid, but either read timed out or aborted (the result's flags) fails the whole reading.
CommandResult read_device_info(DeviceItem const* item, DeviceInfo* info,
                               QString const& work_dir = {});

// Why this computer cannot store a unit's reads in work_dir (a full or read-only folder), or
// empty when it can: proven with a trial file as large as the larger read.
QString reads_storage_fault(QString const& work_dir = {});

} // namespace DFU
