/*
 * Finds the firmware information block between a begin marker and an end marker near the start of
 * an image, and decodes it into FW_Info. The block holds product bytes, a name field and a
 * revision field, then key/value pairs of 32-byte fields up to the end marker. Any failure returns
 * a default FW_Info whose valid stays false. The string and QDebug forms print what was decoded.
 */
#include "fw_info.h"

#include <QFile>

namespace Device {

namespace {

QByteArray const begin_marker("\x12\x47\x23\x01", 4);
QByteArray const end_marker("\x13\x47\x23\x01", 4);
constexpr int text_field_size = 32;
constexpr int pair_size = 2 * text_field_size;
constexpr int first_pair_offset = 72;
constexpr int name_offset = 8;
constexpr int revision_offset = 40;
constexpr int product_info_offset = 4;
// Blocks lie near the start of an image; markers further in are not taken.
constexpr int highest_marker_index = 1948;
constexpr int details_column_width = 31;

std::vector<std::pair<QString, QString>> read_pairs(QByteArray const& data, int first,
                                                    int pair_count) {
    std::vector<std::pair<QString, QString>> pairs;
    for (int i = 0; i < pair_count; ++i) {
        int const pos = first + pair_size * i;
        QString key = get_string(data, pos);
        QString value = get_string(data, pos + text_field_size);
        // Pairs stop at the first empty key or value, so fewer than pair_count may be returned.
        if (key.isEmpty() || value.isEmpty())
            break;
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}

} // namespace

int local_strlen(char const* s) {
    for (int i = 0; i < text_field_size; ++i)
        if (s[i] == '\0')
            return i;
    return -1;
}

QString get_string(QByteArray const& data, int pos) {
    if (pos < 0 || pos >= data.size())
        return QString();
    int const available = int(std::min<qsizetype>(text_field_size, data.size() - pos));
    QByteArray const field = data.mid(pos, available);
    int const nul = field.indexOf('\0');
    // A full 32-byte field without a NUL is rejected, but a field cut short by the data's end
    // keeps all its bytes.
    if (nul < 0 && available == text_field_size)
        return QString();
    return QString::fromUtf8(nul < 0 ? field : field.left(nul));
}

FW_Info make_FW_Info(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FW_Info();
    return make_FW_Info(file.readAll());
}

FW_Info make_FW_Info(QByteArray data) {
    int const beg = data.indexOf(begin_marker);
    int const end = data.indexOf(end_marker);
    if (beg < 0 || end < 0) {
        qDebug() << "index_beg = " << beg << "index_end = " << end;
        return FW_Info();
    }
    if (beg > highest_marker_index || end > highest_marker_index)
        return FW_Info();
    // The block has a 72-byte header from the begin marker, and the rest up to the end marker must
    // be whole 64-byte pairs. For example, beg 100 and end 300 give 128 bytes, which is two pairs,
    // while end 290 gives 118 and is rejected. An end marker that lies before the begin marker
    // gives a negative value and is rejected too.
    int32_t const pair_bytes = int32_t(end) - int32_t(beg) - first_pair_offset;
    if (pair_bytes < 0 || pair_bytes % pair_size != 0) {
        qDebug() << "index_beg = " << beg << "index_end = " << end
                 << "nr_of_pair_bytes =" << pair_bytes;
        return FW_Info();
    }
    FW_Info info;
    // pair_bytes ≥ 0 puts the end marker at least 72 bytes past beg, so these four bytes lie
    // within data.
    info.product_info =
        make_ProductInfo(to_ProductInfoRaw(data.constData() + beg + product_info_offset));
    info.name = get_string(data, beg + name_offset);
    info.revision = get_string(data, beg + revision_offset);
    info.details = read_pairs(data, beg + first_pair_offset, pair_bytes / pair_size);
    info.valid = true;
    return info;
}

FW_Info::operator QString() const {
    QString text = QStringLiteral("FW info:\n");
    if (!valid)
        return text + QStringLiteral("\tInvalid");
    text += QStringLiteral("  Type: %1\n").arg(QString(product_info));
    text += QStringLiteral("  Name: ") + name + QStringLiteral("\n");
    text += QStringLiteral("  Rev.: ") + revision + QStringLiteral("\n");
    text += QStringLiteral("  Details:");
    for (auto const& [key, value] : details)
        text += QStringLiteral("\n    ") + key.leftJustified(details_column_width) +
                QStringLiteral(": ") + value.leftJustified(details_column_width);
    return text;
}

QDebug operator<<(QDebug debug, FW_Info const& info) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(info);
    return debug;
}

} // namespace Device
