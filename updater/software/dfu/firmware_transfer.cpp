/*
 * Runs the write and read-back commands of the table for a unit named by its serial number. When a
 * callback is given, output lines are parsed into Progress steps. The file also offers exit-code
 * and file-comparison shorthands on top of these commands.
 */
#include "firmware_transfer.h"

#include "files/file_support.h"
#include "firmware_check.h"
#include "run_command.h"

#include <QFile>

namespace DFU {

namespace {

// No line handler at all when nobody listens: the runner then leaves the output unsplit.
std::function<void(QString const&)> progress_lines(ProgressCallback const& on_progress) {
    if (!on_progress)
        return {};
    return [on_progress](QString const& line) {
        // Lines that parse_progress does not recognise are dropped.
        if (std::optional<Progress> const progress = parse_progress(line))
            on_progress(*progress);
    };
}

} // namespace

int download_FW_to_device(DeviceItem const& unit, QString image_path,
                          ProgressCallback const& on_progress) {
    // The image path is appended after the table's "-D".
    return run_command(download_FW, {image_path}, unit.serial, progress_lines(on_progress))
        .exit_code;
}

int upload_FW_from_device(DeviceItem const& unit, QString file_path, int byte_count) {
    return read_back_FW(unit, file_path, byte_count).exit_code;
}

CommandResult read_back_FW(DeviceItem const& unit, QString file_path, int byte_count,
                           ProgressCallback const& on_progress) {
    // Removed before the run, so that whatever lies at file_path afterwards comes only from this
    // read.
    support_misc::ensure_file_is_deleted(file_path);
    // Example: a byte_count of 2048 gives "-s 0x08000000:2048", i.e. 2048 bytes from the start of
    // flash.
    QString const range = QStringLiteral("0x08000000:%1").arg(byte_count);
    QStringList const args{QStringLiteral("-s"), range, QStringLiteral("-U"), file_path};
    return run_command(upload_FW, args, unit.serial, progress_lines(on_progress));
}

bool upload_and_compare_FW_bin(DeviceItem const& unit, QString reference_path,
                               QString read_back_path) {
    // Every verdict other than matches gives false, host faults included.
    return check_FW_on_device(unit, reference_path, read_back_path).verdict == CheckResult::matches;
}

int size_of_binary_file(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // An empty file gives 0, which compare_FW_bin_files treats as unusable.
    return int(file.size());
}

bool compare_FW_bin_files(QString first, QString second) {
    int const size = size_of_binary_file(first);
    // A missing or empty first file gives false, so two empty files never compare equal.
    if (size <= 0 || size_of_binary_file(second) != size)
        return false;
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    QByteArray const bytes_a = a.readAll();
    QByteArray const bytes_b = b.readAll();
    return bytes_a.size() == bytes_b.size() && bytes_a == bytes_b;
}

} // namespace DFU
