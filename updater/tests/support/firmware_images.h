#pragma once

#include <QByteArray>

// The firmware images and OTP areas that tests put into units.
namespace fixtures {

// The firmware image the program carries.
QByteArray carried_image();

// An image of the carried layout, made by make_firmware for this product type and revision.
// Ends the test program with the reason when make_firmware fails.
QByteArray image(int type, char const* revision);

// The carried product's image at the carried revision, but of this many bytes (a real unit's
// firmware is far larger than the carried stand-in), as a plain image and as a DfuSe file.
struct ImageFiles {
    QByteArray bin;
    QByteArray dfu;
};
ImageFiles carried_product_image_of_size(int bytes);

// A 512-byte OTP area whose first record names this product type.
QByteArray otp_of(int type);

} // namespace fixtures
