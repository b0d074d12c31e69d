/*
 * Parses a "dfu-util -l" listing. Lines matching the boot-loader prefix are picked out, each gives
 * a serial number, and the count of distinct serials together with the number of lines sets the
 * status. A serial rejected by is_unit_serial ends parsing at once as bad_serial.
 */
#include "dfu_util_parser.h"

#include "serial_number.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <map>

QString const DfuUtilParser::prefix_RE = QStringLiteral("^Found DFU: \\[0483:df11\\] ver=2200");
QString const DfuUtilParser::extract_serial_RE = QStringLiteral("serial=\\\"([0-9a-fA-F]+)\\\"");

namespace {
constexpr int lines_per_unit = 4; // one per alternate setting of the boot loader
} // namespace

DfuUtilParser::DfuUtilParser(QString const& output) {
    static QRegularExpression const prefix(prefix_RE);
    static QRegularExpression const serial(extract_serial_RE);

    // The listing is split on \n only, and filter keeps just the lines the prefix expression
    // matches.
    QStringList const candidates = output.split(QChar('\n')).filter(prefix);
    for (QString const& line : candidates) {
        QRegularExpressionMatch const match = serial.match(line);
        QString const found = match.captured(1);
        if (!DFU::is_unit_serial(found)) {
            qDebug() << line;
            status = no_dfu_device;
            bad_serial = true;
            // Returning here leaves device_count at 0 and serials holding only the serials
            // accepted before this line.
            return;
        }
        // Only a repeat of the last serial is dropped: serials A, A, B, A give A, B, A, which
        // counts as three units.
        if (serials.empty() || serials.back() != found)
            serials.push_back(found);
    }
    device_count = int(serials.size());
    // Example: one serial on four lines gives one_dfu_device, while the same serial on three lines
    // gives invalid_dfu_device.
    if (device_count == 0)
        status = no_dfu_device;
    else if (device_count == 1)
        status = candidates.size() == lines_per_unit ? one_dfu_device : invalid_dfu_device;
    else
        status = multiple_dfu_devices;
}

QString DfuUtilParser::status_as_string() const {
    static std::map<Status, QString> const names = {
        {no_dfu_device, QStringLiteral("no_dfu_device")},
        {one_dfu_device, QStringLiteral("one_dfu_device")},
        {invalid_dfu_device, QStringLiteral("invalid_dfu_device")},
        {multiple_dfu_devices, QStringLiteral("multiple_dfu_devices")},
    };
    auto const found = names.find(status);
    // A status without a name gives an empty string.
    return found == names.end() ? QString() : found->second;
}
