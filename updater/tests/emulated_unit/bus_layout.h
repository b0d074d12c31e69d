#pragma once

// How many units the emulated bus carries and what tells them apart when the test does not say:
// shared by the emulated libusb and the class with which tests set it up.

namespace emulated {

constexpr int max_units = 8;

// As STM32 boot loaders derive them from their unique ids: 12 upper-case hexadecimal digits.
constexpr char const* default_serials[max_units] = {
    "3276386A3139", "3591376B3235", "356E38443234", "3A4B37593541",
    "3C2F38613137", "36593747394E", "3B7038523843", "38463665324B",
};

} // namespace emulated
