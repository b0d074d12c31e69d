/*
 * Finds the last product record in a unit's OTP block and decodes it into OTP_Info. A block of all
 * 0xFF bytes counts as blank. A missing or misplaced marker gives a default record. A record that
 * is found has its type judged with is_valid and is_known before marker_valid is set.
 */
#include "otp_info.h"

#include <QFile>

#include <algorithm>

namespace Device {

namespace {

QByteArray const otp_marker("\x11\x47\x23\x01", 4);
constexpr int record_size = 16;
constexpr int last_record_index = 496; // the last slot of a 512-byte block
constexpr char legacy_R7_code = 35;    // early units stored 35 for the R7
constexpr char R7_code = 43;

bool is_blank(QByteArray const& data) {
    // An empty array also counts as blank, since all_of holds when there are no elements.
    return std::all_of(data.begin(), data.end(), [](char c) { return uint8_t(c) == 0xFF; });
}

// The last marker counts; one that is misaligned or past the last slot means no record, and so
// does a record cut short by the end of the data.
int record_index(QByteArray const& data) {
    int const idx = data.lastIndexOf(otp_marker);
    // For example, a marker at 480 is taken, while one at 488 (not a multiple of 16) or at 512 is
    // not. With only 490 bytes, a marker at 480 is cut short and gives no record.
    bool const usable = idx >= 0 && idx % record_size == 0 && idx <= last_record_index &&
                        idx + record_size <= data.size();
    return usable ? idx : -1;
}

OTP_Info decode_record(QByteArray record) {
    // record is a copy taken with mid(), so this rewrite leaves the caller's data untouched.
    if (record[4] == legacy_R7_code)
        record[4] = R7_code;
    OTP_Info info;
    info.product_info = make_ProductInfo(to_ProductInfoRaw(record.constData() + 4));
    for (int i = 0; i < 8; ++i)
        info.extra[i] = uint8_t(record[8 + i]);
    return info;
}

void judge_type(OTP_Info& info) {
    if (!is_valid(info.product_info.type)) {
        qInfo() << "Device not used, has invalid info in its OTP info.";
        return;
    }
    if (is_known(info.product_info.type)) {
        info.marker_valid = true;
        return;
    }
    qInfo() << "Unknown device type according to OTP info, " << info.product_info;
    // An unknown type becomes Invalid while raw_type keeps the stored code; marker_valid stays
    // false.
    info.product_info.type = Invalid;
}

} // namespace

OTP_Info::operator QString() const {
    return QStringLiteral("OTP info:\nMarker %1\nProduct: %2\n")
        .arg(marker_valid ? QStringLiteral("valid") : QStringLiteral("invalid"),
             QString(product_info));
}

QDebug operator<<(QDebug debug, OTP_Info const& info) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(info);
    return debug;
}

OTP_Info make_OTP_Info(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OTP_Info();
    return make_OTP_Info(file.readAll());
}

OTP_Info make_OTP_Info(QByteArray const& data) {
    if (is_blank(data)) {
        OTP_Info blank;
        blank.blank = true;
        return blank;
    }
    int const idx = record_index(data);
    if (idx < 0)
        return OTP_Info();
    OTP_Info info = decode_record(data.mid(idx, record_size));
    judge_type(info);
    return info;
}

} // namespace Device
