#pragma once

#include "command_result.h"
#include "device_info.h"
#include "progress_line.h"

#include <QString>

// Writing the image to the unit and reading it back. Each command names the unit by its serial
// number: dfu-util refuses to run when that unit is not the one attached.
namespace DFU {

// Writes the image at the start of flash and makes the unit leave DFU mode; the exit code.
// on_progress gets each step of the erase and write bars, in the worker thread.
int download_FW_to_device(DeviceItem const& unit, QString image_path,
                          ProgressCallback const& on_progress = {});

// Reads byte_count bytes from the start of flash into file_path; the exit code.
int upload_FW_from_device(DeviceItem const& unit, QString file_path, int byte_count);
// The same, with all that dfu-util gave back; on_progress gets each step of the upload bar, in
// the worker thread.
CommandResult read_back_FW(DeviceItem const& unit, QString file_path, int byte_count,
                           ProgressCallback const& on_progress = {});

// check_FW_on_device (firmware_check.h) for callers that need only whether the unit holds the
// reference: true when they are identical.
bool upload_and_compare_FW_bin(DeviceItem const& unit, QString reference_path,
                               QString read_back_path);

int size_of_binary_file(QString path);                    // -1 when it cannot be opened
bool compare_FW_bin_files(QString first, QString second); // same non-zero size, same bytes

} // namespace DFU
