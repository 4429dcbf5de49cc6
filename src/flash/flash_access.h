#pragma once
// The flash access layer: every action and every content check reaches the flash through these
// nine operations, whatever holds the contents (image file, chip driver, memory window). The
// layer keeps no state; it follows flash_mode, flash_size and image_file of the run settings.
// It prints nothing; errno tells a caller why an operation failed.

#include <cstdint>

namespace vortane {

// A signed 32-bit byte offset from the start of the flash (byte 0 of an image file).
using FlashOffset = std::int32_t;

[[nodiscard]] int flash_read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count);  // 1/0
[[nodiscard]] int flash_read_byte(FlashOffset offset);  // 0..255, -1 when it cannot be read
[[nodiscard]] int flash_write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count);  // 1/0
[[nodiscard]] int flash_erase_block(FlashOffset offset, std::int32_t length);   // 1/0
[[nodiscard]] int flash_erase_sector(FlashOffset offset, std::int32_t length);  // 1/0
[[nodiscard]] FlashOffset flash_block_start(FlashOffset offset);    // -1 out of range
[[nodiscard]] std::int32_t flash_block_size(FlashOffset offset);    // 0 out of range
[[nodiscard]] FlashOffset flash_sector_start(FlashOffset offset);   // -1 out of range
[[nodiscard]] std::int32_t flash_sector_size(FlashOffset offset);   // 0 out of range

}  // namespace vortane
