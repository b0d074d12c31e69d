#include "firmware_transfer.h"

#include "files/file_support.h"
#include "run_command.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

namespace DFU {

int download_FW_to_device(DeviceItem const& unit, QString image_path) {
    return run_command(download_FW, {image_path}, unit.serial).exit_code;
}

int upload_FW_from_device(DeviceItem const& unit, QString file_path, int byte_count) {
    support_misc::ensure_file_is_deleted(file_path);
    QString const range = QStringLiteral("0x08000000:%1").arg(byte_count);
    QStringList const args{QStringLiteral("-s"), range, QStringLiteral("-U"), file_path};
    return run_command(upload_FW, args, unit.serial).exit_code;
}

namespace {

QByteArray contents_of(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where two images part, for the log: the first differing offset, or the sizes.
QString difference_between(QString const& reference_path, QString const& read_back_path) {
    QByteArray const reference = contents_of(reference_path);
    QByteArray const read_back = contents_of(read_back_path);
    int const common = int(std::min(reference.size(), read_back.size()));
    for (int offset = 0; offset < common; ++offset)
        if (reference[offset] != read_back[offset])
            return QStringLiteral("first differing byte at offset %1").arg(offset);
    return QStringLiteral("%1 bytes read back, %2 expected")
        .arg(read_back.size())
        .arg(reference.size());
}

} // namespace

bool upload_and_compare_FW_bin(DeviceItem const& unit, QString reference_path,
                               QString read_back_path) {
    int const size = size_of_binary_file(reference_path);
    if (size <= 0)
        return false;
    if (upload_FW_from_device(unit, read_back_path, size) != 0)
        return false;
    if (compare_FW_bin_files(reference_path, read_back_path))
        return true;
    qInfo().noquote() << QStringLiteral("The firmware read back from unit %1 differs from %2: %3")
                             .arg(unit.serial, reference_path,
                                  difference_between(reference_path, read_back_path));
    return false;
}

int size_of_binary_file(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.size());
}

bool compare_FW_bin_files(QString first, QString second) {
    int const size = size_of_binary_file(first);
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
