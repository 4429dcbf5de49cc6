#pragma once
// The block map of info ALL / PART on the flash: chip line, one line per erase block, totals.

#include <cstdint>

#include "flash/flash_access.h"
#include "base/flash_mode.h"

namespace vortane {

// 0, or 2 when the flash layer reports an offset out of range.
[[nodiscard]] int show_block_map(FlashOffset offset, std::int32_t length, FlashMode flash_mode);

}  // namespace vortane
