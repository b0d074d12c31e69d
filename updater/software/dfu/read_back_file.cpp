#include "read_back_file.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace DFU {

namespace {

constexpr qint64 chunk_size = 64 * 1024;

// Every write is checked, and the close too: a full disk may show only there. A short write is
// followed by another, which then fails with the reason.
bool write_zeros(QFile& file, qint64 size) {
    QByteArray const zeros(int(std::min(size, chunk_size)), '\0');
    for (qint64 left = size; left > 0;) {
        qint64 const written = file.write(zeros.constData(), std::min(left, qint64(zeros.size())));
        if (written <= 0)
            return false;
        left -= written;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

} // namespace

QString storage_fault(QString const& path, qint64 size) {
    QFile file(path);
    if (file.exists() && !file.remove())
        return QStringLiteral("an earlier file cannot be deleted: %1").arg(file.errorString());
    // Unbuffered: Qt's buffer would lose the reason of a write that fails part-way.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return file.errorString();
    bool const written = write_zeros(file, size);
    QString const reason = file.errorString();
    bool const removed = file.remove();
    if (!written)
        return reason;
    if (!removed)
        return QStringLiteral("the trial file cannot be deleted: %1").arg(file.errorString());
    return QString();
}

// dfu-util 0.11 (main.c, dfu_file.c): "dfu-util: Cannot open file F for writing: REASON" when
// it cannot create its output file, "dfu-util: Could not write N bytes to file D: REASON" when
// a write into it fails. Both go to standard error.
QString file_fault_reported(CommandResult const& result) {
    QRegularExpression const message(
        QStringLiteral(
            "^.*(Cannot open file .* for writing|Could not write \\d+ bytes to file).*$"),
        QRegularExpression::MultilineOption);
    QRegularExpressionMatch const found = message.match(result.errors + '\n' + result.output);
    return found.hasMatch() ? found.captured(0) : QString();
}

QString read_whole_file(QString const& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes->size() != file.size())
        return file.errorString();
    return QString();
}

} // namespace DFU
