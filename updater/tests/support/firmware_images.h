#pragma once

#include <QByteArray>

// The firmware images and OTP areas that tests put into units.
namespace fixtures {

// The firmware image the program carries.
QByteArray carried_image();

// An image of the carried layout, made by make_firmware for this product type and revision.
// Ends the test program with the reason when make_firmware fails.
QByteArray image(int type, char const* revision);

// A 512-byte OTP area whose first record names this product type.
QByteArray otp_of(int type);

} // namespace fixtures
