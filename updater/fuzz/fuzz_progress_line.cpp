// Fuzzes the cutting of dfu-util's output into lines and the reading of its progress bars with
// any bytes. Lines must come out the same however the output is torn into reads, hold no line
// end, and every bar read must hold numbers dfu-util can print and read back the same when
// printed again as dfu-util prints it.

#include "dfu/output_lines.h"
#include "dfu/progress_line.h"
#include "fuzz_support.h"

#include <QStringList>

using DFU::Progress;
using fuzz::require;

namespace {

QStringList lines_of(QByteArray const& bytes, int tear_every) {
    DFU::OutputLines lines;
    QStringList all;
    for (int at = 0; at < bytes.size(); at += tear_every)
        all += lines.add(bytes.mid(at, tear_every));
    return all + lines.finish();
}

QString label_of(Progress::Stage stage) {
    switch (stage) {
    case Progress::erase:
        return QStringLiteral("Erase   ");
    case Progress::download:
        return QStringLiteral("Download");
    case Progress::upload:
        return QStringLiteral("Upload");
    }
    return QString();
}

// As dfu-util 0.11 prints it: "\r%s\t[%s] %3llu%% %12llu bytes", without the \r.
QString printed(Progress const& progress) {
    int const filled = progress.percent / 4;
    QString const bar = QString(filled, QLatin1Char('=')) + QString(25 - filled, QLatin1Char(' '));
    return QStringLiteral("%1\t[%2] %3% %4 bytes")
        .arg(label_of(progress.stage), bar)
        .arg(progress.percent, 3)
        .arg(progress.bytes, 12);
}

QString describe(QString const& line, Progress const& progress) {
    return QStringLiteral("line \"%1\": stage %2, percent %3, bytes %4")
        .arg(line)
        .arg(int(progress.stage))
        .arg(progress.percent)
        .arg(progress.bytes);
}

void check_line(QString const& line) {
    require(!line.isEmpty(), "no empty line", line);
    require(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')),
            "no line holds a line end", line);
    std::optional<Progress> const progress = DFU::parse_progress(line);
    if (!progress)
        return;
    QString const state = describe(line, *progress);
    require(progress->stage == Progress::erase || progress->stage == Progress::download ||
                progress->stage == Progress::upload,
            "stage is one of the three", state);
    require(progress->percent >= 0 && progress->percent <= 100, "percent from 0 to 100", state);
    require(progress->bytes >= -1, "bytes not below -1", state);
    require((progress->bytes == -1) == line.endsWith(QStringLiteral(" done.")),
            "bytes unknown exactly on a done line", state);
    if (progress->bytes == -1) {
        require(progress->percent == 100, "done is 100 %", state);
        return;
    }
    std::optional<Progress> const again = DFU::parse_progress(printed(*progress));
    require(again && again->stage == progress->stage && again->percent == progress->percent &&
                again->bytes == progress->bytes,
            "a bar printed again as dfu-util prints it reads the same", state);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    QByteArray const bytes = fuzz::bytes_of(data, size);
    QStringList const lines = lines_of(bytes, qMax(1, bytes.size()));
    // Torn into reads of a size the input picks (1 to 16 bytes).
    int const tear_every = bytes.isEmpty() ? 1 : 1 + (uchar(bytes.back()) % 16);
    require(lines_of(bytes, tear_every) == lines, "lines do not depend on how reads tear them",
            QString::number(tear_every));
    for (QString const& line : lines)
        check_line(line);
    // A whole read as one line, line ends inside, must not upset the reader either.
    (void)DFU::parse_progress(QString::fromUtf8(bytes));
    return 0;
}
