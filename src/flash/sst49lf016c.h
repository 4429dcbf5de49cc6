#pragma once
// Driver of the SST49LF016C LPC flash chip: status-register protocol (single-byte commands at the window base).
// Same operations under the same names in every chip driver; the flash access layer picks
// the driver by FlashMode. The drivers print nothing and set errno to EIO on failure (a
// time-out or a status error), so the message is followed by "Input/output error" and never
// by the text of an error number some earlier call left behind.

#include <cstdint>

namespace vortane {
struct ChipTable;
}

namespace vortane::sst49lf016c {

// The chip's constants: size, windows, IDs, erase-block layout.
[[nodiscard]] const ChipTable& chip_table();

[[nodiscard]] int chip_detect();  // 1 when the chip answers with its IDs
[[nodiscard]] std::int32_t chip_size();
[[nodiscard]] int chip_read(std::int32_t offset, std::uint8_t* destination, std::uint16_t count);
[[nodiscard]] int chip_read_byte(std::int32_t offset);  // 0 for an offset at or beyond the size
[[nodiscard]] int chip_program(std::int32_t offset, const std::uint8_t* source, std::uint16_t count);
[[nodiscard]] int chip_erase_block(std::int32_t offset);
[[nodiscard]] int chip_erase_sector(std::int32_t offset);
[[nodiscard]] std::int32_t chip_block_start(std::int32_t offset);
[[nodiscard]] std::int32_t chip_block_size(std::int32_t offset);
[[nodiscard]] std::int32_t chip_sector_start(std::int32_t offset);
[[nodiscard]] std::int32_t chip_sector_size(std::int32_t offset);
[[nodiscard]] std::uint8_t chip_read_lock_register(std::int32_t block_offset);
void chip_write_lock_register(std::int32_t block_offset, std::uint8_t value);

}  // namespace vortane::sst49lf016c
