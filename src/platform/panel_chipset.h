#pragma once
// The registers of the panel's processor (Geode LX) and companion chip (CS5536) behind the
// platform's hardware operations, written once for every platform that reaches them: the
// DOS-style platforms through ports and MSRs (port_level_platform.h), the Linux panel platform
// through the kernel's devices (linux_panel_platform.h).

#include <cstdint>

#include "base/phys_address.h"

namespace vortane::chipset {

// ---- The system BIOS area, below 1 MB -----------------------------------------------------
inline constexpr PhysAddress SYSTEM_BIOS_AREA{0xF0000};

// ---- MSRs ---------------------------------------------------------------------------------
// The processor's default region configuration: bits 63:56 are the properties of the ROM
// region at the top of the address space, bit 58 its write protection.
inline constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;
// The companion chip's ball options: primary boot location and GPIO20 pin function.
inline constexpr std::uint32_t MSR_BALL_OPTIONS = 0x51400015;

// Lifting the protection keeps only bits 61 and 56 of the property byte; setting it sets bit
// 58 alone. Bits 55:0 pass unchanged either way.
inline constexpr std::uint64_t ROM_PROPERTIES_KEEP_MASK = (0x21FFFFFFull << 32) | 0xFFFFFFFFull;
inline constexpr std::uint64_t ROM_WRITE_PROTECT = 0x04000000ull << 32;

[[nodiscard]] constexpr std::uint64_t rom_region_config(std::uint64_t value, bool protect) {
    return protect ? value | ROM_WRITE_PROTECT : value & ROM_PROPERTIES_KEEP_MASK;
}

// ---- The virtual registers of the system-management software -------------------------------
// 16-bit index and data ports; the index takes the unlock word, then the register's index.
inline constexpr std::uint16_t PORT_VR_INDEX = 0xAC1C;
inline constexpr std::uint16_t PORT_VR_DATA = 0xAC1E;
inline constexpr std::uint16_t VIRTUAL_REGISTER_PORTS = 4;
inline constexpr std::uint16_t VR_UNLOCK = 0xFC53;
inline constexpr std::uint16_t VR_PANEL = 0x0202;
// What goes to the index port before the panel register is read from the data port, in order.
inline constexpr std::uint16_t PANEL_REGISTER_SELECT[] = {VR_UNLOCK, VR_PANEL};

// ---- GPIO lines 16 to 31 of the companion chip ----------------------------------------------
// Their bank lies at + 0x80 of the GPIO registers (the CS5536's BAR1), the output value
// register at + 0x00 of the bank and the output enable register at + 0x04, 32 bits each. A
// write sets the lines given in its low half and clears those given in its high half; zeros
// change nothing.
inline constexpr std::uint16_t GPIO_HIGH_BANK = 0x80;
inline constexpr std::uint16_t GPIO_OUTPUT_VALUE = 0x00;
inline constexpr std::uint16_t GPIO_OUTPUT_ENABLE = 0x04;
inline constexpr std::uint16_t GPIO_HIGH_BANK_PORTS = 8;
// The panel's BIOS puts the GPIO registers here; a DOS program takes them as fixed.
inline constexpr std::uint16_t FIXED_GPIO_BASE = 0x6100;
inline constexpr std::uint32_t GPIO20_SET = 0x00000010;
inline constexpr std::uint32_t GPIO20_CLEAR = 0x00100000;

// GPIO20 driven: the output enabled first, then the line set or cleared.
struct GpioWrite {
    std::uint16_t bank_register;  // offset in the high bank
    std::uint32_t value;
};
struct Gpio20Writes {
    GpioWrite enable;
    GpioWrite level;
};
[[nodiscard]] constexpr Gpio20Writes gpio20_writes(bool high) {
    return {{GPIO_OUTPUT_ENABLE, GPIO20_SET}, {GPIO_OUTPUT_VALUE, high ? GPIO20_SET : GPIO20_CLEAR}};
}

// ---- The CMOS -----------------------------------------------------------------------------
// The settings that the clear sets to 0, in rising order; the clock's locations below and the
// last location stay.
inline constexpr std::uint8_t CMOS_CLEAR_FIRST = 0x40;
inline constexpr std::uint8_t CMOS_CLEAR_LAST = 0x7E;

}  // namespace vortane::chipset
