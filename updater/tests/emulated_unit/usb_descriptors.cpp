/*
 * Builds the descriptors the emulated unit reports to a libusb host: a fixed device descriptor,
 * one configuration with a single DFU interface, and its string descriptors. The configuration
 * lives in one ConfigStorage block, is handed out as a pointer to its first member, and must come
 * back through delete_config_descriptor, which casts that pointer back to the block. String
 * indexes link the parts: the device descriptor points at indexes 1 to 3, and each alternate
 * setting points at 4 plus its number, which string_descriptor resolves to a memory region's name.
 */
#include "usb_descriptors.h"

#include "memory_map.h"

#include <cstring>

namespace emulated {

namespace {

// Index 0 is not text but the table of language IDs, which string_descriptor answers before any
// text lookup.
enum StringIndex : std::uint8_t {
    languages = 0,
    manufacturer = 1,
    product = 2,
    serial_number = 3,
    first_alt_name = 4,
};

constexpr std::uint8_t dfu_functional_type = 0x21;
constexpr std::uint8_t dfu_functional_length = 9;
// bitCanDnload | bitCanUpload | bitWillDetach: the boot loader leaves DFU mode by itself.
constexpr std::uint8_t dfu_attributes = 0x0B;
constexpr std::uint16_t detach_timeout_ms = 255;
constexpr std::uint16_t us_english = 0x0409;

// One block of memory holds the whole configuration, so one delete frees it.
struct ConfigStorage {
    libusb_config_descriptor config;
    libusb_interface interface;
    libusb_interface_descriptor altsettings[alt_count];
    unsigned char functional[dfu_functional_length];
};

// bLength, bDescriptorType, bmAttributes, wDetachTimeOut, wTransferSize, bcdDFUVersion
void fill_functional(unsigned char* out) {
    // The 16-bit fields go low byte first, as USB requires; for example, transfer_size 2048
    // (0x0800) becomes 0x00, 0x08.
    unsigned char const bytes[dfu_functional_length] = {
        dfu_functional_length,    dfu_functional_type,    dfu_attributes,
        detach_timeout_ms & 0xFF, detach_timeout_ms >> 8, transfer_size & 0xFF,
        transfer_size >> 8,       dfuse_version & 0xFF,   dfuse_version >> 8,
    };
    std::memcpy(out, bytes, sizeof bytes);
}

void fill_altsetting(libusb_interface_descriptor& alt, int number) {
    // Clearing the whole struct leaves extra null and extra_length zero, so only the last
    // alternate setting, given them later, carries extra bytes.
    alt = {};
    alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
    alt.bDescriptorType = LIBUSB_DT_INTERFACE;
    alt.bInterfaceNumber = 0;
    alt.bAlternateSetting = static_cast<std::uint8_t>(number);
    alt.bNumEndpoints = 0;
    alt.bInterfaceClass = LIBUSB_CLASS_APPLICATION; // 0xFE
    alt.bInterfaceSubClass = 1;                     // device firmware upgrade
    alt.bInterfaceProtocol = 2;                     // DFU mode
    // For example, alternate setting 2 is named by string index 6.
    alt.iInterface = static_cast<std::uint8_t>(first_alt_name + number);
}

std::string ascii_string(std::uint8_t index, std::string const& serial) {
    switch (index) {
    case manufacturer:
        return "STMicroelectronics";
    case product:
        return "STM32  BOOTLOADER";
    case serial_number:
        return serial;
    default:
        // When region_of_alt gives no region, the text is empty, and string_descriptor turns that
        // into an empty descriptor.
        Region const* region = region_of_alt(index - first_alt_name);
        return region ? region->name : std::string();
    }
}

} // namespace

libusb_device_descriptor device_descriptor() {
    libusb_device_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor.bcdUSB = 0x0200;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = vendor_id;
    descriptor.idProduct = product_id;
    descriptor.bcdDevice = device_release;
    descriptor.iManufacturer = manufacturer;
    descriptor.iProduct = product;
    descriptor.iSerialNumber = serial_number;
    descriptor.bNumConfigurations = 1;
    return descriptor;
}

libusb_config_descriptor* new_config_descriptor() {
    // The {} zeroes every field, so anything not set below stays zero.
    auto* storage = new ConfigStorage{};
    for (int alt = 0; alt < alt_count; ++alt)
        fill_altsetting(storage->altsettings[alt], alt);
    // The functional descriptor follows the last interface descriptor, so libusb hands it over
    // as that alternate setting's extra bytes.
    fill_functional(storage->functional);
    storage->altsettings[alt_count - 1].extra = storage->functional;
    storage->altsettings[alt_count - 1].extra_length = dfu_functional_length;

    storage->interface.altsetting = storage->altsettings;
    storage->interface.num_altsetting = alt_count;

    libusb_config_descriptor& config = storage->config;
    config.bLength = LIBUSB_DT_CONFIG_SIZE;
    config.bDescriptorType = LIBUSB_DT_CONFIG;
    // The sum of every descriptor's length; with four alternate settings this would be 9 + 4 × 9 +
    // 9 = 54 bytes.
    config.wTotalLength =
        LIBUSB_DT_CONFIG_SIZE + alt_count * LIBUSB_DT_INTERFACE_SIZE + dfu_functional_length;
    config.bNumInterfaces = 1;
    config.bConfigurationValue = 1;
    config.bmAttributes = 0xC0; // self powered
    config.MaxPower = 50;       // 100 mA
    config.interface = &storage->interface;
    return &config;
}

void delete_config_descriptor(libusb_config_descriptor* config) {
    // config is the first member of its ConfigStorage.
    delete reinterpret_cast<ConfigStorage*>(config);
}

std::vector<std::uint8_t> string_descriptor(std::uint8_t index, std::string const& serial) {
    // Length 4, the string type, then 0x0409 low byte first.
    if (index == languages)
        return {4, LIBUSB_DT_STRING, us_english & 0xFF, us_english >> 8};
    std::string const text = ascii_string(index, serial);
    if (text.empty())
        return {};
    // Two header bytes plus two per character; "STM32  BOOTLOADER" has 17 characters, so its
    // length is 36.
    std::vector<std::uint8_t> descriptor = {static_cast<std::uint8_t>(2 + 2 * text.size()),
                                            LIBUSB_DT_STRING};
    for (char const c : text) {
        // Each ASCII character becomes one UTF-16LE code unit: the character, then a zero high
        // byte.
        descriptor.push_back(static_cast<std::uint8_t>(c));
        descriptor.push_back(0);
    }
    return descriptor;
}

} // namespace emulated
