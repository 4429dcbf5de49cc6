#pragma once
// The toggle-bit command protocol of the SST49LF004B and SST49LF080A: every command sequence
// begins with the unlock cycles 0xAA at the first and 0x55 at the second command address; a
// program or erase has finished when data bit 6 reads the same twice in a row.

#include <cstdint>

#include "flash/chip_table.h"

namespace vortane::toggle_bit {

// Software ID entry, read, exit; then the JEDEC ID registers as the second way.
[[nodiscard]] int detect(const ChipTable& table);
// 1 when bit 6 at the offset stops toggling within 0x7FFFFFF further reads, 0 on time-out.
[[nodiscard]] int wait_toggle(const ChipTable& table, FlashOffset offset);
// Byte program, one command sequence and one wait per byte; errno EIO on time-out.
[[nodiscard]] int program(const ChipTable& table, FlashOffset offset, const std::uint8_t* source,
                          std::uint16_t count);
[[nodiscard]] int erase_block(const ChipTable& table, FlashOffset offset);
[[nodiscard]] int erase_sector(const ChipTable& table, FlashOffset offset);

}  // namespace vortane::toggle_bit
