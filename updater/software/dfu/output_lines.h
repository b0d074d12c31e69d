#pragma once

#include <QByteArray>
#include <QStringList>

namespace DFU {

// Cuts a child's output, as it arrives in chunks, into lines. A line ends at \n or at \r:
// dfu-util redraws its progress bar after a \r. A line may come in pieces across chunks; it is
// kept until its end arrives. Empty lines (as between the \r and \n of "\r\n") are left out.
class OutputLines {
public:
    // The lines this chunk completes, without their ends, as UTF-8.
    QStringList add(QByteArray const& chunk);
    // The last line, left without an end when the stream closed; empty when there is none.
    QStringList finish();
    // The line so far that the chunks have not ended yet; empty when there is none.
    QString unended() const;

private:
    QByteArray partial_;
};

} // namespace DFU
