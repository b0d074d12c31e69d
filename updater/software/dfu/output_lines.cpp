/*
 * Splits chunked child output into lines, holding an unfinished line in partial_ across add calls
 * until a break or finish ends it.
 */
#include "output_lines.h"

namespace DFU {

namespace {

// The whole line, NUL bytes included: QString::fromUtf8(QByteArray) would stop at the first.
void append_line(QStringList& lines, QByteArray const& bytes) {
    if (!bytes.isEmpty())
        lines.append(QString::fromUtf8(bytes.constData(), bytes.size()));
}

} // namespace

QStringList OutputLines::add(QByteArray const& chunk) {
    QStringList lines;
    int start = 0;
    // Example: the chunk "ab\r\ncd" returns "ab", drops the empty line between \r and \n, and
    // keeps "cd" pending.
    for (int at = 0; at < chunk.size(); ++at) {
        if (chunk[at] != '\n' && chunk[at] != '\r')
            continue;
        // Any piece held from earlier chunks is joined to this one before the line is emitted.
        partial_ += chunk.mid(start, at - start);
        append_line(lines, partial_);
        partial_.clear();
        start = at + 1;
    }
    partial_ += chunk.mid(start);
    return lines;
}

QStringList OutputLines::finish() {
    QStringList lines;
    append_line(lines, partial_);
    partial_.clear();
    return lines;
}

QString OutputLines::unended() const {
    // Decoded with an explicit size, so NUL bytes in the pending piece are kept.
    return QString::fromUtf8(partial_.constData(), partial_.size());
}

} // namespace DFU
