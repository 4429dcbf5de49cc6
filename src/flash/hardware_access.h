#pragma once
// The flash layer's reach into the hardware: physical memory at 32-bit addresses, where the
// chip command cycles go, through the platform of the run, handed in by the caller. The
// platform's other hardware operations (physical addressing, interrupts, write protection,
// GPIO20, the ball options) are called on it directly (platform/platform.h).

#include <cstdint>

#include "base/flash_offset.h"
#include "platform/msr_outcome.h"
#include "platform/platform.h"

namespace vortane {

// The flash of the running machine lies at the top of the 4 GB address space: the address of
// a flash offset is offset - flash size in 32-bit arithmetic.
[[nodiscard]] PhysAddress window_address(std::int32_t flash_size, FlashOffset offset);

void phys_read_block(Platform& hw, PhysAddress address, std::uint8_t* destination, std::uint16_t count);
[[nodiscard]] std::uint8_t phys_read_byte(Platform& hw, PhysAddress address);
void phys_write_byte(Platform& hw, PhysAddress address, std::uint8_t value);

}  // namespace vortane
