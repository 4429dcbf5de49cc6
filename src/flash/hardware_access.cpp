// Placeholder until this module is built.
#include "flash/hardware_access.h"

#include <cstdlib>

namespace vortane {

int enable_a20() { std::abort(); }
bool kbc_wait_ready() { std::abort(); }
void enable_flat_addressing() {}
void phys_read_block(PhysAddress, std::uint8_t*, std::uint16_t) {}
std::uint8_t phys_read_byte(PhysAddress) { std::abort(); }
void phys_write_byte(PhysAddress, std::uint8_t) {}
std::uint32_t msr_read(std::uint32_t) { std::abort(); }
void msr_write(std::uint32_t, std::uint32_t) {}
void rom_write_protect_off() {}
void rom_write_protect_on() {}
void gpio20_high() {}
void gpio20_low() {}

}  // namespace vortane
