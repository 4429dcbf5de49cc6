#pragma once
// Low-level hardware access: A20 and physical addressing at start-up, physical memory at 32-bit
// addresses, model-specific registers, the ROM write protection and the GPIO20 line. All of it
// goes through the platform of the run, handed in by the caller (platform/platform.h).

#include <cstdint>

#include "base/flash_offset.h"

namespace vortane {

class Platform;

inline constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;
inline constexpr std::uint32_t MSR_BALL_OPTIONS = 0x51400015;

// The flash of the running machine lies at the top of the 4 GB address space: the address of
// a flash offset is offset - flash size in 32-bit arithmetic.
[[nodiscard]] PhysAddress window_address(std::int32_t flash_size, FlashOffset offset);

// Interrupts off for the lifetime of the guard (a chip command sequence and its wait), so that
// no path out of the span can leave them off.
class InterruptsOff {
public:
    explicit InterruptsOff(Platform& platform);
    ~InterruptsOff();
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    Platform& platform_;
};

// 0 = A20 opened, 1 = processor already in protected mode (nothing done), 2 = keyboard
// controller did not take the command.
[[nodiscard]] int enable_a20(Platform& hw);
// True when port 0x64 bit 1 reads 0 within 65536 reads.
[[nodiscard]] bool kbc_wait_ready(Platform& hw);
// Leaves the processor able to address all 4 GB (interrupts and NMI masked meanwhile).
void enable_flat_addressing(Platform& hw);

void phys_read_block(Platform& hw, PhysAddress address, std::uint8_t* destination, std::uint16_t count);
[[nodiscard]] std::uint8_t phys_read_byte(Platform& hw, PhysAddress address);
void phys_write_byte(Platform& hw, PhysAddress address, std::uint8_t value);

// Bits 31:0 of the MSR.
[[nodiscard]] std::uint32_t msr_read(Platform& hw, std::uint32_t msr);
// Writes the value to bits 31:0 and 0 to bits 63:32.
void msr_write(Platform& hw, std::uint32_t msr, std::uint32_t value);

// Which access of an MSR failed (errno then holds the system's error). A read that failed is
// never followed by a write built from it.
enum class MsrFault : std::uint8_t { None, Read, Write };
struct MsrOutcome {
    MsrFault fault = MsrFault::None;
    std::uint32_t msr = 0;
    explicit operator bool() const { return fault == MsrFault::None; }
};

// Before a sequence of MSR accesses: what failed earlier is not the sequence's failure.
void forget_msr_failure(Platform& hw);
// A failure of the MSR accesses since the previous look, as the outcome for this MSR.
[[nodiscard]] MsrOutcome msr_outcome(Platform& hw, std::uint32_t msr, MsrFault fault);

[[nodiscard]] MsrOutcome rom_write_protect_off(Platform& hw);
[[nodiscard]] MsrOutcome rom_write_protect_on(Platform& hw);
void gpio20_high(Platform& hw);
void gpio20_low(Platform& hw);

}  // namespace vortane
