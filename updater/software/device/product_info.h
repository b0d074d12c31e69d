#pragma once

#include "type.h"

#include <QDebug>
#include <QString>

#include <array>
#include <cstdint>

namespace Device {

// The four stored identity bytes as one little-endian word: type code in the lowest byte, then
// the three extension bytes.
using ProductInfoRaw = uint32_t;

ProductInfoRaw to_ProductInfoRaw(char const bytes[4]);

struct ProductInfo {
    Type type = Invalid; // the stored code when the table has it, else Unknown
    std::array<uint8_t, 3> ext = {0xFF, 0xFF, 0xFF};
    int raw_type = 0; // the stored code before table lookup

    operator QString() const;
    QString product_name() const;      // the row's short name, or empty
    QString product_name_full() const; // the row's full name, or empty
};

ProductInfo make_ProductInfo(ProductInfoRaw raw);

// Equal in type and extension bytes; raw_type takes no part.
bool operator==(ProductInfo const& a, ProductInfo const& b);
bool operator!=(ProductInfo const& a, ProductInfo const& b);

QDebug operator<<(QDebug debug, ProductInfo const& info);

} // namespace Device
