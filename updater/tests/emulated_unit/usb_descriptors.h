#pragma once

// What an STM32F4 system boot loader in DFU mode tells the host about itself.

#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace emulated {

constexpr std::uint16_t vendor_id = 0x0483;
constexpr std::uint16_t product_id = 0xdf11;
constexpr std::uint16_t device_release = 0x2200;
constexpr std::uint16_t transfer_size = 2048;
constexpr std::uint16_t dfuse_version = 0x011A;

libusb_device_descriptor device_descriptor();

// Allocated as libusb does: the caller hands it back to delete_config_descriptor().
libusb_config_descriptor* new_config_descriptor();
void delete_config_descriptor(libusb_config_descriptor* config);

// A string descriptor as the unit sends it (UTF-16LE after a two-byte header); empty when the
// unit has no string of that index.
std::vector<std::uint8_t> string_descriptor(std::uint8_t index, std::string const& serial);

} // namespace emulated
