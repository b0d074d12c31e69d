// Fuzzes the firmware information decoder two ways on every input:
// - the input itself as flash bytes, checked against the block layout written out here;
// - a block built from the input (type, extension bytes, name, revision, pairs), planted at an
//   offset after filler that holds no marker bytes, which must be found with exactly its fields
//   whatever follows it.

#include "device/fw_info.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>

using fuzz::require;

namespace {

QByteArray const begin_marker("\x12\x47\x23\x01", 4);
QByteArray const end_marker("\x13\x47\x23\x01", 4);
constexpr int field_size = 32;
constexpr int pair_size = 2 * field_size;
constexpr int header_size = 72; // begin marker, identity, name and revision
constexpr int highest_marker_index = 1948;
constexpr int most_pairs = (highest_marker_index - header_size) / pair_size;
constexpr int read_back_size = 2048;
constexpr int details_column_width = 31;

using Details = std::vector<std::pair<QString, QString>>;

bool is_invalid_value(Device::FW_Info const& info) {
    Device::ProductInfo const& identity = info.product_info;
    return !info.valid && info.name.isEmpty() && info.revision.isEmpty() && info.details.empty() &&
           identity.type == Device::Invalid && identity.raw_type == 0 &&
           identity.ext == std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF};
}

bool same_record(Device::FW_Info const& a, Device::FW_Info const& b) {
    return a.valid == b.valid && a.product_info == b.product_info &&
           a.product_info.raw_type == b.product_info.raw_type && a.name == b.name &&
           a.revision == b.revision && a.details == b.details;
}

Device::ProductInfo identity_of(uint8_t code, uint8_t ext0, uint8_t ext1, uint8_t ext2) {
    Device::ProductInfo identity;
    identity.type = Device::to_Type(code);
    identity.ext = {ext0, ext1, ext2};
    identity.raw_type = code;
    return identity;
}

// Pairs are read up to the first one with an empty key or value.
Details leading_complete_pairs(Details const& pairs) {
    auto const incomplete = std::find_if(pairs.begin(), pairs.end(), [](auto const& pair) {
        return pair.first.isEmpty() || pair.second.isEmpty();
    });
    return Details(pairs.begin(), incomplete);
}

QString padded(QString const& text) {
    return text +
           QString(std::max<qsizetype>(0, details_column_width - text.size()), QLatin1Char(' '));
}

QString expected_text(Device::FW_Info const& info) {
    QString text = QStringLiteral("FW info:\n");
    if (!info.valid)
        return text + QStringLiteral("\tInvalid");
    text += QStringLiteral("  Type: ") + QString(info.product_info) + QStringLiteral("\n  Name: ") +
            info.name + QStringLiteral("\n  Rev.: ") + info.revision +
            QStringLiteral("\n  Details:");
    for (auto const& [key, value] : info.details)
        text += QStringLiteral("\n    ") + padded(key) + QStringLiteral(": ") + padded(value);
    return text;
}

// --- The input as flash bytes ---

struct Frame {
    int begin = -1;
    int end = -1;
    bool usable = false; // both markers up to the limit, whole pairs between them
    int pair_count = 0;
};

Frame frame_of(QByteArray const& data) {
    Frame frame;
    frame.begin = data.indexOf(begin_marker);
    frame.end = data.indexOf(end_marker);
    int const pair_bytes = frame.end - frame.begin - header_size;
    frame.usable = frame.begin >= 0 && frame.end >= 0 && frame.begin <= highest_marker_index &&
                   frame.end <= highest_marker_index && pair_bytes >= 0 &&
                   pair_bytes % pair_size == 0;
    frame.pair_count = frame.usable ? pair_bytes / pair_size : 0;
    return frame;
}

// The text before the field's NUL; empty without one. Fields inside a frame lie wholly in data.
QString field_text(QByteArray const& data, int pos) {
    char const* field = data.constData() + pos;
    void const* nul = std::memchr(field, '\0', field_size);
    return nul ? QString::fromUtf8(field, int(static_cast<char const*>(nul) - field)) : QString();
}

Device::FW_Info record_in(QByteArray const& data, Frame const& frame) {
    auto const byte = [&data, &frame](int offset) { return uint8_t(data[frame.begin + offset]); };
    Device::FW_Info info;
    info.product_info = identity_of(byte(4), byte(5), byte(6), byte(7));
    info.name = field_text(data, frame.begin + 8);
    info.revision = field_text(data, frame.begin + 40);
    Details pairs;
    for (int i = 0; i < frame.pair_count; ++i) {
        int const pos = frame.begin + header_size + pair_size * i;
        pairs.emplace_back(field_text(data, pos), field_text(data, pos + field_size));
    }
    info.details = leading_complete_pairs(pairs);
    info.valid = true;
    return info;
}

QString describe(Device::FW_Info const& info, Frame const& frame) {
    return QStringLiteral("begin %1, end %2, decoded:\n%3")
        .arg(frame.begin)
        .arg(frame.end)
        .arg(QString(info));
}

void check_flash_bytes(QByteArray const& data) {
    Device::FW_Info const info = Device::make_FW_Info(data);
    Frame const frame = frame_of(data);
    QString const state = describe(info, frame);
    if (frame.begin < 0)
        require(is_invalid_value(info), "data without a begin marker gives the invalid value",
                state);
    require(info.valid == frame.usable,
            "valid exactly when the markers frame whole pairs within the limit", state);
    if (info.valid) {
        require(int(info.details.size()) <= frame.pair_count, "never more details than pairs",
                state);
        require(same_record(info, record_in(data, frame)), "fields as the block layout gives them",
                state);
    } else {
        require(is_invalid_value(info), "every failure gives the invalid value", state);
    }
    require(same_record(info, Device::make_FW_Info(data.left(read_back_size))),
            "the first 2048 bytes decode like the whole data", state);
    require(QString(info) == expected_text(info), "text form", state);
}

// --- A block planted in filler ---

// A fuzz byte that cannot start a marker.
char marker_free(char c) {
    return (c == '\x12' || c == '\x13') ? char(c ^ 0x40) : c;
}

// Fuzz bytes that cannot start a marker; in texts, none that ends the text early.
QByteArray marker_free(QByteArray bytes, bool in_text) {
    for (char& c : bytes)
        c = (in_text && c == '\0') ? '.' : marker_free(c);
    return bytes;
}

// Up to 31 bytes and a NUL; 32 bytes fill the field without one.
QByteArray text_from(FuzzedDataProvider& input) {
    int const length = input.ConsumeIntegralInRange(0, field_size);
    return marker_free(QByteArray::fromStdString(input.ConsumeBytesAsString(length)), true);
}

// A text that fills its field has no NUL and reads as empty.
QString readable(QByteArray const& text) {
    return text.size() < field_size ? QString::fromUtf8(text) : QString();
}

struct PlantedBlock {
    int offset = 0;
    uint8_t type = 0;
    std::array<uint8_t, 3> ext = {};
    char padding = '\0'; // after each text's NUL; the decoder must ignore it
    QByteArray name;
    QByteArray revision;
    std::vector<std::pair<QByteArray, QByteArray>> pairs;

    int end_index() const { return offset + header_size + pair_size * int(pairs.size()); }

    QByteArray field(QByteArray const& text) const {
        if (text.size() == field_size)
            return text;
        return text + '\0' + QByteArray(field_size - 1 - text.size(), padding);
    }

    QByteArray bytes() const {
        QByteArray block = begin_marker + char(type);
        for (uint8_t const b : ext)
            block += char(b);
        block += field(name) + field(revision);
        for (auto const& [key, value] : pairs)
            block += field(key) + field(value);
        return block + end_marker;
    }

    // The filler's first bytes, without marker bytes, before the block (erased flash where it
    // runs short); the rest after it as it is, since only the first markers count.
    QByteArray in(QByteArray const& filler) const {
        QByteArray const head = marker_free(filler.left(offset), false);
        return QByteArray(offset - head.size(), '\xFF') + head + bytes() + filler.mid(offset);
    }

    Device::FW_Info expected() const {
        Device::FW_Info info;
        info.product_info = identity_of(type, ext[0], ext[1], ext[2]);
        info.name = readable(name);
        info.revision = readable(revision);
        Details texts;
        for (auto const& [key, value] : pairs)
            texts.emplace_back(readable(key), readable(value));
        info.details = leading_complete_pairs(texts);
        info.valid = true;
        return info;
    }
};

// Offsets run a little past the limit, so that end markers just beyond it are tried too.
PlantedBlock planted_from(FuzzedDataProvider& input) {
    constexpr int beyond_limit = 8;
    PlantedBlock block;
    int const pair_count = input.ConsumeIntegralInRange(0, most_pairs);
    block.offset = input.ConsumeIntegralInRange(0, highest_marker_index - header_size -
                                                       pair_size * pair_count + beyond_limit);
    block.type = input.ConsumeIntegral<uint8_t>();
    for (uint8_t& b : block.ext)
        b = input.ConsumeIntegral<uint8_t>();
    block.padding = marker_free(input.ConsumeIntegral<char>());
    block.name = text_from(input);
    block.revision = text_from(input);
    for (int i = 0; i < pair_count; ++i) {
        QByteArray key = text_from(input);
        block.pairs.emplace_back(std::move(key), text_from(input));
    }
    return block;
}

void check_planted_block(FuzzedDataProvider& input) {
    PlantedBlock const block = planted_from(input);
    QByteArray const filler = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    QByteArray const data = block.in(filler);
    Frame const frame = frame_of(data);
    if (frame.begin != block.offset || frame.end != block.end_index())
        return; // the type and extension bytes spell a marker: not a clean plant
    Device::FW_Info const info = Device::make_FW_Info(data);
    QString const state = describe(info, frame);
    bool const within_limit = block.end_index() <= highest_marker_index;
    require(info.valid == within_limit,
            "a planted block is found exactly when its end marker lies within the limit", state);
    if (within_limit)
        require(same_record(info, block.expected()), "a planted block is found with its fields",
                state + QStringLiteral("\nexpected:\n") + QString(block.expected()));
    check_flash_bytes(data);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    check_flash_bytes(fuzz::bytes_of(data, size));
    FuzzedDataProvider input(data, size);
    check_planted_block(input);
    return 0;
}
