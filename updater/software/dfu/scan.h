#pragma once

#include "device_info.h"

namespace DFU {

// Judges a "dfu-util -l" listing: error 0 only for exactly one suitable unit.
ScanResult scan_for_devices(QString const& listing);

// Whether a listing's standard error tells of a DFU device this user may not open.
bool access_refused(QString const& errors);

// Lists the attached units; a failed list command gives error 1 and no devices. no_access tells
// that dfu-util reported, on standard error, a DFU device it could not open for lack of permission;
// timed_out that the listing was ended for not ending in time. With a serial number, only the
// units that have it are listed (dfu-util's -S).
ScanResult make_scan(QString const& serial = {});

} // namespace DFU
