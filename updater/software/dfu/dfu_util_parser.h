#pragma once

#include <QString>

#include <vector>

// Reads a "dfu-util -l" listing and tells whether exactly one suitable unit is attached.
class DfuUtilParser {
public:
    enum Status : int {
        no_dfu_device = 0,
        one_dfu_device = 1,       // one serial number on exactly four lines
        invalid_dfu_device = 2,   // one serial number on another number of lines
        multiple_dfu_devices = 3, // more than one serial number
    };

    // A line naming an STM32 boot loader in DFU mode.
    static QString const prefix_RE;
    // The serial number: hexadecimal digits in quotes after "serial=".
    static QString const extract_serial_RE;

    explicit DfuUtilParser(QString const& output);

    QString status_as_string() const;

    Status status = no_dfu_device;
    std::vector<QString> serials; // distinct in listing order; a consecutive repeat is dropped
    int device_count = 0;         // serials.size() when the whole listing was read, else 0
    // A candidate line's serial number is not one a boot loader reports (1 to 64 hexadecimal
    // digits): that unit can never be told apart, named or used.
    bool bad_serial = false;
};
