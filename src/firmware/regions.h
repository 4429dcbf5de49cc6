#pragma once
// The regions of the flash that each data type names: where a region lies by default on each
// flash size, how long it is, how its default file name is found, which panels and flashes
// have it, how its data is checked. One row per data type; the main routine's defaults, the
// update's region and the content checks come from here.

#include <cstdint>

#include "base/flash_offset.h"
#include "firmware/data_type.h"

namespace vortane {

struct ContentCheck;

// How verify, save and update find a file name when none was given.
enum class DefaultName : std::uint8_t {
    None,  // there is none: "fname missing"
    Bios,  // by PC type and the panel's variant: "0020#0.bio", "0020#1.bio", "0023#0.bio"
    Logo,  // by PC type and the flat-panel resolution: "tk3vga.rom", "tc3xga.rom", ...
};

struct RegionFacts {
    DataType data_type;
    // The region's size; 0 for ALL and PART, whose region is the run's own range.
    std::int32_t size;
    // The default offset on a 2 MB, a 1 MB and a 512 KB flash; NO_OFFSET where -o gives it.
    FlashOffset offset_2m;
    FlashOffset offset_1m;
    FlashOffset offset_512k;
    // The default length is the whole flash (ALL) rather than the region's size.
    bool whole_flash;
    DefaultName default_name;
    // The one flash size the region exists on (0: every size), and whether the TKC310 has it.
    std::int32_t only_flash_size;
    bool on_tkc310;
    // The check of the data (content_checks.h); none for DATA_NONE.
    const ContentCheck* content;
};

// The row of a data type (DATA_NONE has a row of its own that names nothing).
[[nodiscard]] const RegionFacts& region_of(DataType data_type);

// The default offset of the data type's region on a flash of that size.
[[nodiscard]] FlashOffset default_offset(const RegionFacts& region, std::int32_t flash_size);

// The default length: the region's size, the flash size (ALL), or 0 (PART: -l gives it).
[[nodiscard]] std::int32_t default_length(const RegionFacts& region, std::int32_t flash_size);

// The length of a data type's whole flash region: its size, or for ALL and PART the length given.
[[nodiscard]] std::int32_t region_length(DataType data_type, std::int32_t length);

// The most data a firmware file of the type can bring into the flash: its region, or for ALL
// and PART the room from the offset to the end of the flash.
[[nodiscard]] std::int32_t data_capacity(DataType data_type, std::int32_t room);

}  // namespace vortane
