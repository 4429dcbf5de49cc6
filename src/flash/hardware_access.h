#pragma once
// Low-level hardware access: A20 and physical addressing at start-up, physical memory at 32-bit
// addresses, model-specific registers, the ROM write protection and the GPIO20 line. All of it
// goes through the platform (platform/platform.h).

#include <cstdint>

namespace vortane {

// A 32-bit physical address; kept apart from flash offsets on purpose.
using PhysAddress = std::uint32_t;

inline constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;
inline constexpr std::uint32_t MSR_BALL_OPTIONS = 0x51400015;

// 0 = A20 opened, 1 = processor already in protected mode (nothing done), 2 = keyboard
// controller did not take the command.
[[nodiscard]] int enable_a20();
// True when port 0x64 bit 1 reads 0 within 65536 reads.
[[nodiscard]] bool kbc_wait_ready();
// Leaves the processor able to address all 4 GB (interrupts and NMI masked meanwhile).
void enable_flat_addressing();

void phys_read_block(PhysAddress address, std::uint8_t* destination, std::uint16_t count);
[[nodiscard]] std::uint8_t phys_read_byte(PhysAddress address);
void phys_write_byte(PhysAddress address, std::uint8_t value);

// Bits 31:0 of the MSR.
[[nodiscard]] std::uint32_t msr_read(std::uint32_t msr);
// Writes the value to bits 31:0 and 0 to bits 63:32.
void msr_write(std::uint32_t msr, std::uint32_t value);

void rom_write_protect_off();
void rom_write_protect_on();
void gpio20_high();
void gpio20_low();

}  // namespace vortane
