#pragma once
// The dump action: pages of 256 bytes as hexadecimal and character lines, paged by keys.

#include <cstdint>

#include "base/status.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

// Ok when the dump ended, was quit or aborted; fails with 7 when a flash read failed.
Status dump_flash(FlashBackend& flash, FlashRange range);
// count bytes (1 to 256) as lines; base is the flash offset of data[0].
void print_hex_lines(const std::uint8_t* data, FlashOffset base, std::int16_t count);

}  // namespace vortane
