#pragma once
#include <cstdint>

namespace vortane {

// Where the run finds its flash: on the panel (an identified chip, or the memory window of one
// that was not identified), or in an image file (-i). Fixed by the command line.
enum FlashMode : std::uint16_t {
    FLASH_MODE_MEMORY = 0,  // the panel's flash
    FLASH_MODE_IMAGE = 1,   // flash image file
};

}  // namespace vortane
