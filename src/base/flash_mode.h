#pragma once
#include <cstdint>

namespace vortane {

// Which backend the flash access layer uses. Fixed before the first flash operation.
enum FlashMode : std::uint16_t {
    FLASH_MODE_MEMORY = 0,  // physical memory window of an unidentified chip, read-only
    FLASH_MODE_IMAGE = 1,   // flash image file
    FLASH_MODE_SST49LF016C = 2,
    FLASH_MODE_SST49LF080A = 3,
    FLASH_MODE_SST49LF004B = 4,
};

}  // namespace vortane
