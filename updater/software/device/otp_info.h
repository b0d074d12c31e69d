#pragma once

#include "product_info.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace Device {

// The unit's product record from its 512-byte OTP block.
struct OTP_Info {
    ProductInfo product_info;
    std::array<uint8_t, 8> extra = {}; // record bytes 8 to 15, not interpreted
    bool marker_valid = false;         // a record was found and holds a valid, known type
    bool blank = false;                // the data was empty or every byte was 0xFF

    QString product_name() const { return product_info.product_name(); }
    operator QString() const;
};

QDebug operator<<(QDebug debug, OTP_Info const& info);

OTP_Info make_OTP_Info(QString path);
OTP_Info make_OTP_Info(QByteArray const& data);

} // namespace Device
