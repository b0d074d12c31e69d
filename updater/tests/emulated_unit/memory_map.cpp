/*
 * Describes the emulated unit's four memories, one per alternate setting, each with the layout
 * string dfu-util reads. It also finds the flash sector that holds an address.
 */
#include "memory_map.h"

#include <array>

namespace emulated {

namespace {

constexpr std::uint32_t kib = 1024;

// The index equals alt, which region_of_alt relies on; flash must stay at index 0 for
// flash_region.
std::array<Region, alt_count> const regions = {{
    {0, "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg", flash_start, flash_size,
     "flash.bin", true},
    {1, "@Option Bytes  /0x1FFFC000/01*016 e", 0x1FFFC000, 16, "option_bytes.bin", false},
    {2, "@OTP Memory /0x1FFF7800/01*512 e,01*016 e", 0x1FFF7800, 512 + 16, "otp.bin", false},
    {3, "@Device Feature/0xFFFF0000/01*004 e", 0xFFFF0000, 4, "device_feature.bin", false},
}};

struct SectorGroup {
    std::uint32_t count;
    std::uint32_t size;
};

// 4 x 16 + 64 + 7 x 128 KiB make 1024 KiB, so every flash address lies in some sector.
std::array<SectorGroup, 3> const flash_sectors = {{{4, 16 * kib}, {1, 64 * kib}, {7, 128 * kib}}};

} // namespace

bool Region::contains(std::uint32_t address, std::uint32_t length) const {
    // Written to stay clear of overflow for a region at the top of the address space.
    return address >= start && length <= size && address - start <= size - length;
}

Region const* region_of_alt(int alt) {
    if (alt < 0 || alt >= alt_count)
        return nullptr;
    return &regions[static_cast<std::size_t>(alt)];
}

Region const& flash_region() {
    return regions[0];
}

// For example, 0x08010000 passes the four 16 KiB sectors and gives {0x08010000, 65536}.
Sector flash_sector_at(std::uint32_t address) {
    if (!flash_region().contains(address, 1))
        return {};
    std::uint32_t sector_start = flash_start;
    for (SectorGroup const& group : flash_sectors) {
        for (std::uint32_t i = 0; i < group.count; ++i) {
            if (address - sector_start < group.size)
                return {sector_start, group.size};
            sector_start += group.size;
        }
    }
    return {};
}

} // namespace emulated
