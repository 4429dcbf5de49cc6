// Placeholder until this module is built: only the physical-memory reads are real.
#include "flash/hardware_access.h"

#include <cstdlib>

#include "app/run_settings.h"
#include "platform/platform.h"

namespace vortane {

int enable_a20() { return platform().protected_mode() ? 1 : 0; }
bool kbc_wait_ready() { return true; }
void enable_flat_addressing() {}
void phys_read_block(PhysAddress address, std::uint8_t* destination, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) destination[i] = platform().phys_read8(address + i);
}
std::uint8_t phys_read_byte(PhysAddress address) { return platform().phys_read8(address); }
void phys_write_byte(PhysAddress address, std::uint8_t value) { platform().phys_write8(address, value); }
std::uint32_t msr_read(std::uint32_t msr) { return static_cast<std::uint32_t>(platform().rdmsr(msr)); }
void msr_write(std::uint32_t msr, std::uint32_t value) { platform().wrmsr(msr, value); }
void rom_write_protect_off() {}
void rom_write_protect_on() {}
void gpio20_high() {}
void gpio20_low() {}

}  // namespace vortane
