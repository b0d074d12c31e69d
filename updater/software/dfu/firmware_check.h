#pragma once

#include "check_result.h"
#include "device_info.h"
#include "progress_line.h"

#include <QString>

namespace DFU {

// Reads as many bytes as the reference holds back from the unit into read_back_path and compares
// them with the reference. Before dfu-util runs, a file of that size is written at
// read_back_path and deleted again, so that a read-back this computer cannot store is told as a
// host fault rather than as a unit whose flash differs. on_progress gets each step of the
// read-back's upload bar, in the worker thread.
CheckResult check_FW_on_device(DeviceItem const& unit, QString reference_path,
                               QString read_back_path, ProgressCallback const& on_progress = {});

} // namespace DFU
