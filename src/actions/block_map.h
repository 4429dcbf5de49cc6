#pragma once
// The block map of info ALL / PART on the flash: chip line, one line per erase block, totals.

#include <cstdint>

#include "base/status.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

// Fails with 2 when the flash layer reports an offset out of range.
Status show_block_map(FlashBackend& flash, FlashRange range);

}  // namespace vortane
