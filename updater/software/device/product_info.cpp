/*
 * Turns the four stored identity bytes into a ProductInfo and prints it. The lowest byte gives the
 * type through to_Type, and the other three are kept as extension bytes. Names come from the
 * product table.
 */
#include "product_info.h"

#include "products.h"

namespace Device {

ProductInfoRaw to_ProductInfoRaw(char const bytes[4]) {
    ProductInfoRaw raw = 0;
    // Reads from byte 3 down so that byte 0 ends up lowest: bytes 2B 01 02 03 give 0x0302012B.
    for (int i = 3; i >= 0; --i)
        raw = (raw << 8) | uint8_t(bytes[i]);
    return raw;
}

ProductInfo make_ProductInfo(ProductInfoRaw raw) {
    uint8_t const code = raw & 0xFF;
    ProductInfo info;
    info.type = to_Type(code);
    info.ext = {uint8_t(raw >> 8), uint8_t(raw >> 16), uint8_t(raw >> 24)};
    info.raw_type = code;
    return info;
}

bool operator==(ProductInfo const& a, ProductInfo const& b) {
    return a.type == b.type && a.ext == b.ext;
}

bool operator!=(ProductInfo const& a, ProductInfo const& b) {
    return !(a == b);
}

namespace {
QString hex_byte(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QChar('0'));
}

bool has_plain_extension(ProductInfo const& info) {
    return info.ext == std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF};
}

QString row_text(Type t, QString ProductEntry::*field) {
    auto const row = products.find(t);
    return row == products.end() ? QString() : (*row).*field;
}
} // namespace

ProductInfo::operator QString() const {
    QString text = QStringLiteral("ProductInfo: %1 (%2)").arg(to_QString(type)).arg(int(type));
    // The raw bytes are added only for an Unknown type or for extension bytes other than FF FF FF,
    // so an ordinary record prints as its name and number alone.
    if (type == Unknown || !has_plain_extension(*this))
        text += QStringLiteral(" [%1 %2 %3 %4]")
                    .arg(hex_byte(raw_type), hex_byte(ext[0]), hex_byte(ext[1]), hex_byte(ext[2]));
    return text;
}

QString ProductInfo::product_name() const {
    return row_text(type, &ProductEntry::short_name);
}

QString ProductInfo::product_name_full() const {
    return row_text(type, &ProductEntry::full_name);
}

QDebug operator<<(QDebug debug, ProductInfo const& info) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(info);
    return debug;
}

} // namespace Device
