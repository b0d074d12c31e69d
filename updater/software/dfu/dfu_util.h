#pragma once

#include <QString>

namespace DFU {
namespace dfu_util {

// The complete "-V" output of dfu-util release 0.9, the release this tool is made for.
extern const QString expected_output_of_execution_test;

QString basename();
QString full_path();

// Runs the tool with "-V" and logs the verdict; true only for exit code 0 and the exact banner.
// *start_failure tells why the tool could not be started at all; it is empty when it was.
bool execution_test(QString* start_failure = nullptr);

} // namespace dfu_util
} // namespace DFU
