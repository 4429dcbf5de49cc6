#pragma once
// The block map of info ALL / PART on the flash: chip line, one line per erase block, totals.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

// 0, or 2 when the flash layer reports an offset out of range.
[[nodiscard]] int show_block_map(FlashBackend& flash, FlashOffset offset, std::int32_t length);

}  // namespace vortane
