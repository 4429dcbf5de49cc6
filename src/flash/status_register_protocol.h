#pragma once
// The status-register command protocol of the SST49LF016C: every command is one byte written
// to the first command address (the window base); the data byte of a program and the erase
// confirm go to the target address. Status bit 7 shows ready, bit 1 a refused or failed
// operation.

#include <cstdint>

#include "flash/chip.h"

namespace vortane {

extern const ChipProtocol STATUS_REGISTER_PROTOCOL;

namespace status_register {

// Read-ID mode at the chip's ID address, then the JEDEC ID registers as the second way.
[[nodiscard]] bool detect(Platform& hw, const Chip& chip);
// Byte program, one command and one ready poll per byte. errno CHIP_FAILURE_ERRNO (EIO) on a
// time-out or a status error.
[[nodiscard]] bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source,
                           std::uint16_t count);
[[nodiscard]] bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset);
[[nodiscard]] bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset);

}  // namespace status_register

}  // namespace vortane
