#pragma once
// The dump action: pages of 256 bytes as hexadecimal and character lines, paged by keys.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

// 0 (ended, quit or aborted), or 7 when a flash read failed.
[[nodiscard]] int dump_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length);
// count bytes (1 to 256) as lines; base is the flash offset of data[0].
void print_hex_lines(const std::uint8_t* data, FlashOffset base, std::int16_t count);

}  // namespace vortane
