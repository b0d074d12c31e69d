// Fuzzes the OTP decoder two ways on every input:
// - the input itself as OTP bytes, checked against the record rules written out here;
// - records built from the input, planted at aligned slots of an erased 512-byte block: the one
//   in the highest slot must be decoded with its type, extension and extra bytes.

#include "device/otp_info.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

using fuzz::require;

namespace {

QByteArray const otp_marker("\x11\x47\x23\x01", 4);
constexpr int block_size = 512;
constexpr int record_size = 16;
constexpr int slot_count = block_size / record_size;
constexpr int last_slot_index = block_size - record_size; // 496
constexpr int most_planted_records = 4;
constexpr uint8_t legacy_R7_code = 35; // early units stored 35 for the R7
constexpr uint8_t R7_code = 43;

using Ext = std::array<uint8_t, 3>;
using Extra = std::array<uint8_t, 8>;

bool erased(QByteArray const& data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return uint8_t(c) == 0xFF; });
}

bool is_no_record_value(Device::OTP_Info const& info, bool blank) {
    Device::ProductInfo const& identity = info.product_info;
    return identity.type == Device::Invalid && identity.raw_type == 0 &&
           identity.ext == Ext{0xFF, 0xFF, 0xFF} && info.extra == Extra{} && !info.marker_valid &&
           info.blank == blank;
}

bool same_record(Device::OTP_Info const& a, Device::OTP_Info const& b) {
    return a.product_info == b.product_info && a.product_info.raw_type == b.product_info.raw_type &&
           a.extra == b.extra && a.marker_valid == b.marker_valid && a.blank == b.blank;
}

// The record as the unit stores it: marker, type code, extension bytes, extra bytes.
struct Record {
    uint8_t code = 0;
    Ext ext = {};
    Extra extra = {};

    QByteArray bytes() const {
        QByteArray record = otp_marker + char(code);
        for (uint8_t const b : ext)
            record += char(b);
        for (uint8_t const b : extra)
            record += char(b);
        return record;
    }

    // What the decoder makes of it: code 35 reads as the R7; an unknown type is cleared.
    Device::OTP_Info decoded() const {
        uint8_t const stored = code == legacy_R7_code ? R7_code : code;
        Device::OTP_Info info;
        info.product_info.type = Device::to_Type(stored);
        info.product_info.ext = ext;
        info.product_info.raw_type = stored;
        info.extra = extra;
        info.marker_valid = Device::is_known(info.product_info.type);
        if (info.product_info.type == Device::Unknown)
            info.product_info.type = Device::Invalid;
        return info;
    }
};

Record record_at(QByteArray const& data, int index) {
    auto const byte = [&data, index](int offset) { return uint8_t(data[index + offset]); };
    Record record;
    record.code = byte(4);
    record.ext = {byte(5), byte(6), byte(7)};
    for (int i = 0; i < 8; ++i)
        record.extra[i] = byte(8 + i);
    return record;
}

QString describe(Device::OTP_Info const& info) {
    return QStringLiteral("%1raw %2, blank %3")
        .arg(QString(info))
        .arg(info.product_info.raw_type)
        .arg(info.blank);
}

QString expected_text(Device::OTP_Info const& info) {
    return QStringLiteral("OTP info:\nMarker ") +
           (info.marker_valid ? QStringLiteral("valid") : QStringLiteral("invalid")) +
           QStringLiteral("\nProduct: ") + QString(info.product_info) + QStringLiteral("\n");
}

// --- The input as OTP bytes ---

// The last marker counts; misaligned, past the last slot or cut short by the end of the data,
// it gives no record.
int usable_record_index(QByteArray const& data) {
    int const index = data.lastIndexOf(otp_marker);
    bool const usable = index >= 0 && index % record_size == 0 && index <= last_slot_index &&
                        index + record_size <= data.size();
    return usable ? index : -1;
}

void check_otp_bytes(QByteArray const& data) {
    Device::OTP_Info const info = Device::make_OTP_Info(data);
    QString const state = describe(info);
    bool const blank = data.isEmpty() || erased(data);
    require(info.blank == blank, "blank exactly when the data is empty or erased", state);
    if (info.marker_valid)
        require(Device::is_known(info.product_info.type), "a valid marker means a known type",
                state);
    int const index = usable_record_index(data);
    if (blank || index < 0)
        require(is_no_record_value(info, blank), "no record gives the no-record value", state);
    else
        require(same_record(info, record_at(data, index).decoded()),
                "the last aligned record is decoded", state);
    require(QString(info) == expected_text(info), "text form", state);
}

// --- Records planted in an erased block ---

Record record_from(FuzzedDataProvider& input) {
    Record record;
    record.code = input.ConsumeIntegral<uint8_t>();
    for (uint8_t& b : record.ext)
        b = input.ConsumeIntegral<uint8_t>();
    for (uint8_t& b : record.extra)
        b = input.ConsumeIntegral<uint8_t>();
    return record;
}

void check_planted_records(FuzzedDataProvider& input) {
    QByteArray block(block_size, '\xFF');
    int const count = input.ConsumeIntegralInRange(0, most_planted_records);
    int highest_slot = -1;
    Record last;
    for (int i = 0; i < count; ++i) {
        int const slot = input.ConsumeIntegralInRange(0, slot_count - 1) * record_size;
        Record const record = record_from(input);
        block.replace(slot, record_size, record.bytes());
        if (slot >= highest_slot) {
            highest_slot = slot;
            last = record;
        }
    }
    Device::OTP_Info const info = Device::make_OTP_Info(block);
    QString const state = describe(info);
    if (count == 0)
        require(is_no_record_value(info, true), "an erased block is blank", state);
    // Marker bytes inside the last record's own fields come later and are misaligned.
    else if (block.lastIndexOf(otp_marker) != highest_slot)
        require(is_no_record_value(info, false), "a misaligned last marker gives no record", state);
    else
        require(same_record(info, last.decoded()), "a planted record is decoded with its fields",
                state);
    check_otp_bytes(block);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    check_otp_bytes(fuzz::bytes_of(data, size));
    FuzzedDataProvider input(data, size);
    check_planted_records(input);
    return 0;
}
