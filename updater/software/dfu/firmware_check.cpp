/*
 * Checks a unit's flash against the carried image. It first reads the image and proves that a
 * read-back of that size can be stored. It then reads back exactly that many bytes with dfu-util
 * and compares them with the image. Each failure is sorted into a verdict: faults of this computer
 * become host_fault, a failed or cut read-back becomes not_read, and a mismatch becomes differs.
 * Each cause is logged and returned as one line for the user.
 */
#include "firmware_check.h"

#include "command_bounds.h"
#include "firmware_transfer.h"
#include "read_back_file.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace DFU {

namespace {

QString directory_of(QString const& path) {
    return QFileInfo(path).absolutePath();
}

CheckResult host_fault(DeviceItem const& unit, QString const& cause, int exit_code = 0) {
    qInfo().noquote() << QStringLiteral("Read-back of unit %1 failed on this computer: %2")
                             .arg(unit.serial, cause);
    return CheckResult{CheckResult::host_fault, exit_code, cause};
}

// Where two images part: the first differing offset, or the sizes.
QString difference_between(QByteArray const& reference, QByteArray const& read_back) {
    // Only the common prefix is compared. When it matches, the sizes are reported instead, e.g.
    // "100 bytes read back, 120 expected".
    int const common = int(std::min(reference.size(), read_back.size()));
    for (int offset = 0; offset < common; ++offset)
        if (reference[offset] != read_back[offset])
            return QStringLiteral("first differing byte at offset %1").arg(offset);
    return QStringLiteral("%1 bytes read back, %2 expected")
        .arg(read_back.size())
        .arg(reference.size());
}

CheckResult failed_read(DeviceItem const& unit, CommandResult const& read,
                        QString const& read_back_path) {
    // Checked first so that a read-back dfu-util could not write here is reported as host_fault,
    // keeping dfu-util's exit code, rather than as not_read.
    QString const file_message = file_fault_reported(read);
    if (!file_message.isEmpty())
        return host_fault(unit,
                          QStringLiteral("dfu-util could not store the read-back in %1: %2")
                              .arg(directory_of(read_back_path), file_message),
                          read.exit_code);
    // The phrase is asked for upload_FW, the command read_back_FW runs, so a timeout is worded by
    // its silence bound.
    QString const cut = why_ended(upload_FW, read);
    QString const cause =
        cut.isEmpty() ? QStringLiteral("dfu-util could not read the firmware back (exit code %1)")
                            .arg(read.exit_code)
                      : QStringLiteral("Reading the firmware back %1").arg(cut);
    return CheckResult{CheckResult::not_read, read.exit_code, cause};
}

CheckResult compared(DeviceItem const& unit, QString const& reference_path,
                     QByteArray const& reference, QByteArray const& read_back) {
    // Equal arrays have equal sizes too, so matches carries exit code 0 and no cause.
    if (read_back == reference)
        return CheckResult{CheckResult::matches, 0, QString()};
    QString const cause =
        QStringLiteral("The firmware read back from unit %1 differs from %2: %3")
            .arg(unit.serial, reference_path, difference_between(reference, read_back));
    qInfo().noquote() << cause;
    return CheckResult{CheckResult::differs, 0, cause};
}

// The carried image into *reference, and proof that its read-back can be stored; the cause of
// a host fault, else empty.
QString prepare(QString const& reference_path, QString const& read_back_path,
                QByteArray* reference) {
    QString fault = read_whole_file(reference_path, reference);
    // A carried image that opens but holds no bytes is refused as a host fault, because there is
    // nothing to read back or compare.
    if (fault.isEmpty() && reference->isEmpty())
        fault = QStringLiteral("it is empty");
    if (!fault.isEmpty())
        return QStringLiteral("The carried image %1 cannot be read: %2").arg(reference_path, fault);
    // The probe uses the reference's size because the read-back will have exactly that size.
    fault = storage_fault(read_back_path, reference->size());
    if (!fault.isEmpty())
        return QStringLiteral("The read-back cannot be stored in %1: %2")
            .arg(directory_of(read_back_path), fault);
    return QString();
}

} // namespace

CheckResult check_FW_on_device(DeviceItem const& unit, QString reference_path,
                               QString read_back_path, ProgressCallback const& on_progress) {
    QByteArray reference;
    // Nothing is asked of the unit until both files are known to work.
    QString const unprepared = prepare(reference_path, read_back_path, &reference);
    if (!unprepared.isEmpty())
        return host_fault(unit, unprepared);

    // The read range is the reference's size, so flash beyond the image is never read.
    CommandResult const read =
        read_back_FW(unit, read_back_path, int(reference.size()), on_progress);
    // Any non-zero exit code goes to failed_read, including exit_code_timed_out and
    // exit_code_aborted.
    if (read.exit_code != 0)
        return failed_read(unit, read, read_back_path);
    QByteArray read_back;
    // The read-back is read from disk after dfu-util has ended, so failing here is this computer's
    // fault.
    QString const unreadable = read_whole_file(read_back_path, &read_back);
    if (!unreadable.isEmpty())
        return host_fault(unit, QStringLiteral("The read-back in %1 cannot be read: %2")
                                    .arg(directory_of(read_back_path), unreadable));
    return compared(unit, reference_path, reference, read_back);
}

} // namespace DFU
