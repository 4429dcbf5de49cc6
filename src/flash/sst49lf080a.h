#pragma once
// Driver of the SST49LF080A LPC flash chip: toggle-bit protocol (unlock cycles at 0x5555/0x2AAA, bit 6 toggles while busy).
// Same operations under the same names in every chip driver; the flash access layer picks
// the driver by FlashMode. The drivers print nothing and set errno to EIO on failure (a
// time-out or a status error), so the message is followed by "Input/output error" and never
// by the text of an error number some earlier call left behind.

#include <cstdint>

namespace vortane {
struct ChipTable;
}

namespace vortane::sst49lf080a {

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
[[nodiscard]] int chip_wait_toggle(std::int32_t offset);  // 1 finished, 0 time-out

}  // namespace vortane::sst49lf080a
