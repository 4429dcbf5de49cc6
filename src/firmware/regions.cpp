#include "firmware/regions.h"

#include <algorithm>

#include "firmware/content_checks.h"

namespace vortane {

namespace {

constexpr std::int32_t FLASH_2M = 0x200000;
constexpr std::int32_t FLASH_1M = 0x100000;

// The BIOS is the top 256 KB of every flash; the boot logo's 192 KB lie below the BIOS with a
// gap of 0x30000 on 2 MB and 1 MB, and 0x10000 on 512 KB; the Quorix image is the first 1.5 MB
// of a 2 MB flash.
const RegionFacts REGIONS[] = {
    {.data_type = DATA_NONE, .size = 0, .offset_2m = NO_OFFSET, .offset_1m = NO_OFFSET, .offset_512k = NO_OFFSET,
     .whole_flash = false, .default_name = DefaultName::None, .only_flash_size = 0, .on_tkc310 = true,
     .content = nullptr},
    {.data_type = DATA_ALL, .size = 0, .offset_2m = FlashOffset{0}, .offset_1m = FlashOffset{0},
     .offset_512k = FlashOffset{0}, .whole_flash = true, .default_name = DefaultName::None, .only_flash_size = 0,
     .on_tkc310 = true, .content = &ROOM_CHECK},
    {.data_type = DATA_PART, .size = 0, .offset_2m = NO_OFFSET, .offset_1m = NO_OFFSET, .offset_512k = NO_OFFSET,
     .whole_flash = false, .default_name = DefaultName::None, .only_flash_size = 0, .on_tkc310 = true,
     .content = &ROOM_CHECK},
    {.data_type = DATA_BIOS, .size = 0x40000, .offset_2m = FlashOffset{0x1C0000}, .offset_1m = FlashOffset{0xC0000},
     .offset_512k = FlashOffset{0x40000}, .whole_flash = false, .default_name = DefaultName::Bios,
     .only_flash_size = 0, .on_tkc310 = true, .content = &BIOS_CHECK},
    {.data_type = DATA_LOGO, .size = 0x30000, .offset_2m = FlashOffset{0x190000}, .offset_1m = FlashOffset{0x90000},
     .offset_512k = FlashOffset{0x10000}, .whole_flash = false, .default_name = DefaultName::Logo,
     .only_flash_size = 0, .on_tkc310 = true, .content = &LOGO_CHECK},
    {.data_type = DATA_QX, .size = 0x180000, .offset_2m = FlashOffset{0}, .offset_1m = NO_OFFSET,
     .offset_512k = NO_OFFSET, .whole_flash = false, .default_name = DefaultName::None,
     .only_flash_size = FLASH_2M, .on_tkc310 = false, .content = &QX_CHECK},
};

}  // namespace

const RegionFacts& region_of(DataType data_type) {
    for (const RegionFacts& region : REGIONS) {
        if (region.data_type == data_type) return region;
    }
    return REGIONS[0];
}

FlashOffset default_offset(const RegionFacts& region, std::int32_t flash_size) {
    if (flash_size == FLASH_2M) return region.offset_2m;
    return flash_size == FLASH_1M ? region.offset_1m : region.offset_512k;
}

std::int32_t default_length(const RegionFacts& region, std::int32_t flash_size) {
    return region.whole_flash ? flash_size : region.size;
}

std::int32_t region_length(DataType data_type, std::int32_t length) {
    const RegionFacts& region = region_of(data_type);
    return region.size != 0 ? region.size : length;
}

std::int32_t data_capacity(DataType data_type, std::int32_t room) {
    // A fixed region holds its own size; whole-flash and part data hold what lies from the
    // offset to the end of the flash.
    return region_length(data_type, std::max(room, 0));
}

}  // namespace vortane
