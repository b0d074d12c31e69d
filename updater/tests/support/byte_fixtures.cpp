/*
 * Builds byte images for decoder tests. Records and firmware blocks start with four-byte markers,
 * text fields are padded to 32 bytes, and unused space is 0xFF, as in erased flash.
 */
#include "byte_fixtures.h"

namespace fixtures {

QByteArray otp_record(uint8_t type, QByteArray ext, QByteArray extra) {
    return QByteArray("\x11\x47\x23\x01", 4) + char(type) + ext + extra;
}

QByteArray otp_block(std::vector<std::pair<int, QByteArray>> const& placed) {
    QByteArray block(512, '\xFF');
    for (auto const& [offset, bytes] : placed)
        block.replace(offset, bytes.size(), bytes);
    return block;
}

QByteArray text_field(QByteArray const& text) {
    // A 9-byte name such as "R7 Vantix" gets 23 NUL bytes.
    return text + QByteArray(32 - text.size(), '\0');
}

QByteArray FwBlock::bytes() const {
    QByteArray block = QByteArray("\x12\x47\x23\x01", 4) + char(type) + ext;
    block += text_field(name) + text_field(revision);
    for (auto const& [key, value] : details)
        block += text_field(key) + text_field(value);
    return block + QByteArray("\x13\x47\x23\x01", 4);
}

QByteArray placed(QByteArray const& block, int offset, int size) {
    // The data grows past size when the block would end beyond it: offset 2040 with a 16-byte
    // block gives 2056 bytes.
    QByteArray data(std::max(size, offset + int(block.size())), '\xFF');
    data.replace(offset, block.size(), block);
    return data;
}

} // namespace fixtures
