#pragma once

#include "device/fw_info.h"

namespace DFU {

// Decodes the information block of the carried image extracted as "firmware.bin".
Device::FW_Info read_FW_Info_from_desired_FW();

// The carried image's block, read once on the first call (after extraction) and kept.
Device::FW_Info const& desired_FW_Info();

} // namespace DFU
