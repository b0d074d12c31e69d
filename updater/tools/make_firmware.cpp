// Makes the firmware image that the tool carries, as a plain image and as a DfuSe file.
//
// The image looks like an STM32F4 application: a vector table (initial stack pointer, reset and
// interrupt handlers in flash), the firmware information block right after it at byte 428, then
// code-like filler. The information block is what the tool reads from units and images:
//   begin marker 0x01234712, type code, three extension bytes, name[32], revision[32],
//   nine (key[32], value[32]) pairs, end marker 0x01234713; texts NUL-padded.
//
// Usage: make_firmware --type 43 --revision B5 --name "R7 Vantix" --bin out.bin --dfu out.dfu
//        [--size BYTES]   (default 7380; a larger image stands for a real unit's firmware)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t flash_base = 0x08000000;
constexpr uint32_t stack_top = 0x20030000; // end of 192 KiB SRAM
constexpr int vector_count = 107;          // 16 core + 91 device vectors: 428 bytes
constexpr int info_block_offset = vector_count * 4;
constexpr int text_field_size = 32;
constexpr int default_image_size = 7380;       // not a whole number of 2048-byte transfers
constexpr int largest_image_size = 512 * 1024; // half of the unit's 1 MiB flash

constexpr uint32_t begin_marker = 0x01234712;
constexpr uint32_t end_marker = 0x01234713;

using Details = std::vector<std::pair<char const*, char const*>>;

Details const details = {
    {"Creation date", "2026-11-27"},
    {"Creation time", "14:02:51"},
    {"Git hash of FW", "9c41e07ab2d35f18"},
    {"Git hash of PL", "4e0b7d21c9a8f3e5"},
    {"Git hash of IG", "b17f3a0c6d2e9854"},
    {"Git hash of PL/IG", "0d92c4e7a1b6f358"},
    {"Git hash of L3", "e6a5b3f09c1d7428"},
    {"Git tag", "fw-B5"},
    {"Firmware compiler version", "arm-none-eabi-gcc 12.2.1"},
};

void put_u32(QByteArray& bytes, int pos, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = char((value >> (8 * i)) & 0xFF);
}

void append_u32(QByteArray& bytes, uint32_t value) {
    int const pos = bytes.size();
    bytes.resize(pos + 4);
    put_u32(bytes, pos, value);
}

void append_u16(QByteArray& bytes, uint16_t value) {
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

// A text of at most 31 bytes, NUL-padded to the field size; false when it does not fit.
bool put_text(QByteArray& bytes, int pos, QByteArray const& text) {
    if (text.size() >= text_field_size)
        return false;
    for (int i = 0; i < text_field_size; ++i)
        bytes[pos + i] = i < text.size() ? text[i] : '\0';
    return true;
}

// Deterministic code-like content: Thumb-2 instruction patterns from a fixed-seed generator.
void fill_with_code(QByteArray& bytes, int from) {
    uint32_t state = 0x2545F491;
    for (int pos = from; pos + 4 <= bytes.size(); pos += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        put_u32(bytes, pos, (state & 0x07FF07FF) | 0xF000B000);
    }
}

void put_vector_table(QByteArray& bytes) {
    uint32_t const code_start = flash_base + 0x440;
    put_u32(bytes, 0, stack_top);
    put_u32(bytes, 4, (code_start + 0x100) | 1); // reset handler, Thumb
    for (int v = 2; v < vector_count; ++v) {
        bool const reserved = (v >= 7 && v <= 10) || v == 13;
        put_u32(bytes, 4 * v, reserved ? 0 : (code_start + 8 * uint32_t(v)) | 1);
    }
}

bool put_info_block(QByteArray& bytes, int type, QByteArray const& name,
                    QByteArray const& revision) {
    int pos = info_block_offset;
    put_u32(bytes, pos, begin_marker);
    bytes[pos + 4] = char(type);
    for (int i = 5; i < 8; ++i)
        bytes[pos + i] = char(0xFF);
    bool ok = put_text(bytes, pos + 8, name) && put_text(bytes, pos + 40, revision);
    pos += 72;
    for (auto const& [key, value] : details) {
        ok = ok && put_text(bytes, pos, key) && put_text(bytes, pos + text_field_size, value);
        pos += 2 * text_field_size;
    }
    put_u32(bytes, pos, end_marker);
    return ok;
}

// CRC-32 as the DFU suffix uses it: reflected polynomial, initial value all ones, no final
// inversion.
uint32_t dfu_crc(QByteArray const& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (char const c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return crc;
}

// DfuSe file: prefix, one target (alternate setting 0) with one element at the flash base,
// then the DFU suffix for the STM32 boot loader (0483:df11, device 2200).
QByteArray make_dfuse(QByteArray const& image) {
    QByteArray target_name("Internal Flash");
    target_name.append(QByteArray(255 - target_name.size(), '\0'));

    QByteArray element;
    append_u32(element, flash_base);
    append_u32(element, uint32_t(image.size()));
    element.append(image);

    QByteArray target("Target");
    target.append(char(0)); // alternate setting
    append_u32(target, 1);  // target is named
    target.append(target_name);
    append_u32(target, uint32_t(element.size()));
    append_u32(target, 1); // one element
    target.append(element);

    QByteArray file("DfuSe");
    file.append(char(0x01)); // format version
    append_u32(file, uint32_t(11 + target.size()));
    file.append(char(1)); // one target
    file.append(target);

    append_u16(file, 0x2200); // device release
    append_u16(file, 0xDF11); // product
    append_u16(file, 0x0483); // vendor
    append_u16(file, 0x011A); // DFU version (DfuSe)
    file.append("UFD", 3);
    file.append(char(16)); // suffix length
    append_u32(file, dfu_crc(file));
    return file;
}

bool write_file(QString const& path, QByteArray const& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

int fail(QString const& message) {
    QTextStream(stderr) << "make_firmware: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption const type_option("type", "Product type code (1 to 254).", "code", "43");
    QCommandLineOption const revision_option("revision", "Revision text.", "text", "B5");
    QCommandLineOption const name_option("name", "Product name.", "text", "R7 Vantix");
    QCommandLineOption const bin_option("bin", "Output: plain image.", "path");
    QCommandLineOption const dfu_option("dfu", "Output: DfuSe file.", "path");
    QCommandLineOption const size_option("size", "Image size in bytes.", "bytes",
                                         QString::number(default_image_size));
    parser.addOptions(
        {type_option, revision_option, name_option, bin_option, dfu_option, size_option});
    parser.addHelpOption();
    parser.process(app);

    bool type_ok = false;
    int const type = parser.value(type_option).toInt(&type_ok, 0);
    if (!type_ok || type < 0 || type > 255)
        return fail("type code must be a number from 0 to 255");
    if (!parser.isSet(bin_option) && !parser.isSet(dfu_option))
        return fail("give --bin or --dfu (or both)");
    bool size_ok = false;
    int const size = parser.value(size_option).toInt(&size_ok, 0);
    if (!size_ok || size < default_image_size || size > largest_image_size)
        return fail(QStringLiteral("size must be a number from %1 to %2")
                        .arg(default_image_size)
                        .arg(largest_image_size));

    QByteArray image(size, '\0');
    put_vector_table(image);
    fill_with_code(image, info_block_offset);
    if (!put_info_block(image, type, parser.value(name_option).toUtf8(),
                        parser.value(revision_option).toUtf8()))
        return fail("name, revision and detail texts must be shorter than 32 bytes");

    if (parser.isSet(bin_option) && !write_file(parser.value(bin_option), image))
        return fail("cannot write " + parser.value(bin_option));
    if (parser.isSet(dfu_option) && !write_file(parser.value(dfu_option), make_dfuse(image)))
        return fail("cannot write " + parser.value(dfu_option));
    return 0;
}
