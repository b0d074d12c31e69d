#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Small builders of the byte layouts the decoders read.
namespace fixtures {

// A 16-byte OTP record: marker, type code, three extension bytes, eight extra bytes.
QByteArray otp_record(uint8_t type, QByteArray ext = QByteArray(3, '\xFF'),
                      QByteArray extra = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

// A 512-byte erased OTP block with records placed at the given offsets.
QByteArray otp_block(std::vector<std::pair<int, QByteArray>> const& placed);

// A 32-byte text field: the text, then NUL padding (none when the text fills it).
QByteArray text_field(QByteArray const& text);

struct FwBlock {
    uint8_t type = 43;
    QByteArray ext = QByteArray(3, '\xFF');
    QByteArray name = "R7 Vantix";
    QByteArray revision = "B5";
    std::vector<std::pair<QByteArray, QByteArray>> details = {{"Git tag", "fw-B5"}};

    // Begin marker through end marker.
    QByteArray bytes() const;
};

// The block placed at offset in data of the given size (erased flash around it).
QByteArray placed(QByteArray const& block, int offset, int size = 2048);

} // namespace fixtures
