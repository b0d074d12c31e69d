#include "scan.h"

#include "dfu_util_parser.h"
#include "run_command.h"

namespace DFU {

ScanResult scan_for_devices(QString const& listing) {
    DfuUtilParser const parser(listing);
    ScanResult result;
    for (QString const& serial : parser.serials)
        result.devices.push_back(DeviceItem{serial});
    if (parser.status == DfuUtilParser::one_dfu_device)
        result.error = 0;
    return result;
}

ScanResult make_scan() {
    CommandResult const listed = run_command(list, {});
    if (listed.exit_code != 0)
        return ScanResult();
    return scan_for_devices(listed.output);
}

} // namespace DFU
