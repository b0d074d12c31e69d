#pragma once

// The memories of an STM32F4 system boot loader, one per alternate setting of its DFU interface.

#include <cstdint>

namespace emulated {

struct Region {
    int alt;          // the alternate setting that reaches it
    char const* name; // the alternate setting's interface string: dfu-util reads the layout
    std::uint32_t start;
    std::uint32_t size;
    char const* file_name; // where the unit keeps its contents, in the unit's directory
    bool erasable;         // flash: erased by sector before it is written

    // Whether [address, address + length) lies inside the region.
    bool contains(std::uint32_t address, std::uint32_t length) const;
};

constexpr int alt_count = 4;
constexpr std::uint32_t flash_start = 0x08000000;
constexpr std::uint32_t flash_size = 1024 * 1024;

// The region of an alternate setting; nullptr when there is no such setting.
Region const* region_of_alt(int alt);
Region const& flash_region();

struct Sector {
    std::uint32_t start = 0;
    std::uint32_t size = 0; // 0: the address is not in flash
};

// The flash sector holding an address: 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB.
Sector flash_sector_at(std::uint32_t address);

} // namespace emulated
