#pragma once
// The toggle-bit command protocol of the SST49LF004B and SST49LF080A: every command sequence
// begins with the unlock cycles 0xAA at the first and 0x55 at the second command address; a
// program or erase has finished when data bit 6 reads the same twice in a row.

#include <cstdint>

#include "flash/chip.h"

namespace vortane {

extern const ChipProtocol TOGGLE_BIT_PROTOCOL;

namespace toggle_bit {

// Software ID entry, read, exit; then the JEDEC ID registers as the second way.
[[nodiscard]] bool detect(Platform& hw, const Chip& chip);
// True when bit 6 at the offset stops toggling within 0x7FFFFFF further reads, false on time-out.
[[nodiscard]] bool wait_toggle(Platform& hw, const Chip& chip, FlashOffset offset);
// Byte program, one command sequence and one wait per byte; errno CHIP_FAILURE_ERRNO (EIO) on time-out.
[[nodiscard]] bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source,
                           std::uint16_t count);
[[nodiscard]] bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset);
[[nodiscard]] bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset);

}  // namespace toggle_bit

}  // namespace vortane
