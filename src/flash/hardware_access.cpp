/*
 * Turns flash offsets into physical addresses and moves bytes there through the caller's Platform,
 * one bus access per byte.
 */
#include "flash/hardware_access.h"

namespace vortane {

// Unsigned wrap-around gives the address: size 0x80000 and offset 0x5555 yield 0xFFF85555.
PhysAddress window_address(std::int32_t flash_size, FlashOffset offset) {
    return PhysAddress{static_cast<std::uint32_t>(offset) - static_cast<std::uint32_t>(flash_size)};
}

void phys_read_block(Platform& hw, PhysAddress address, std::uint8_t* destination, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) destination[i] = hw.phys_read8(address + i);
}

std::uint8_t phys_read_byte(Platform& hw, PhysAddress address) { return hw.phys_read8(address); }

void phys_write_byte(Platform& hw, PhysAddress address, std::uint8_t value) { hw.phys_write8(address, value); }

}  // namespace vortane
