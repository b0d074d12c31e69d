#include "scan.h"

#include "dfu_util_parser.h"
#include "run_command.h"

#include <QRegularExpression>

namespace DFU {

// dfu-util lists nothing for a DFU device that libusb may not open; it only says so on standard
// error: "dfu-util: Cannot open DFU device 0483:df11 found on devnum 5 (LIBUSB_ERROR_ACCESS)".
bool access_refused(QString const& errors) {
    QRegularExpression const refusal(
        QStringLiteral("Cannot open DFU device [0-9A-Fa-f]{4}:[0-9A-Fa-f]{4} found on devnum \\d+ "
                       "\\(LIBUSB_ERROR_ACCESS\\)"));
    return refusal.match(errors).hasMatch();
}

ScanResult scan_for_devices(QString const& listing) {
    DfuUtilParser const parser(listing);
    ScanResult result;
    for (QString const& serial : parser.serials)
        result.devices.push_back(DeviceItem{serial});
    if (parser.status == DfuUtilParser::one_dfu_device)
        result.error = 0;
    result.bad_serial = parser.bad_serial;
    return result;
}

ScanResult make_scan(QString const& serial) {
    CommandResult const listed = run_command(list, {}, serial);
    ScanResult result = listed.exit_code == 0 ? scan_for_devices(listed.output) : ScanResult();
    result.no_access = access_refused(listed.errors);
    result.timed_out = listed.timed_out;
    return result;
}

} // namespace DFU
