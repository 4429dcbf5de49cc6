#include "flash/platform_id.h"

#include <cstring>

#include "base/maker_signature.h"
#include "flash/hardware_access.h"
#include "platform/platform.h"

namespace vortane {

namespace {

constexpr PhysAddress BIOS_AREA{0xF0000};
constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;

constexpr std::uint16_t PORT_VR_INDEX = 0xAC1C;
constexpr std::uint16_t PORT_VR_DATA = 0xAC1E;
constexpr std::uint16_t VR_UNLOCK = 0xFC53;
constexpr std::uint16_t VR_PANEL = 0x0202;
constexpr std::uint16_t PANEL_RESOLUTION_MASK = 0x38;

constexpr std::uint16_t PORT_CMOS_INDEX = 0x70;
constexpr std::uint16_t PORT_CMOS_DATA = 0x71;
constexpr std::uint8_t CMOS_CLEAR_FIRST = 0x40;
constexpr std::uint8_t CMOS_CLEAR_LAST = 0x7E;

constexpr std::uint16_t PORT_SYSTEM_CONTROL = 0x92;
constexpr std::uint8_t FAST_RESET = 0x01;

}  // namespace

char identify_pc_type(Platform& hw) {
    // Read the BIOS area once; the search then runs in memory.
    std::uint8_t area[BIOS_AREA_SIZE];
    for (std::uint32_t i = 0; i < BIOS_AREA_SIZE; ++i) area[i] = phys_read_byte(hw, BIOS_AREA + i);
    // The signature and the letter after it must lie within the area.
    const std::uint32_t last_start = BIOS_AREA_SIZE - MAKER_SIGNATURE_LENGTH - 1;
    for (std::uint32_t p = 0; p <= last_start; ++p) {
        if (std::memcmp(area + p, MAKER_SIGNATURE, MAKER_SIGNATURE_LENGTH) == 0) {
            return static_cast<char>(area[p + MAKER_SIGNATURE_LENGTH]);
        }
    }
    return 0;
}

bool is_supported_pc_type(char pc_type) { return pc_type == 'D' || pc_type == 'F'; }

std::uint16_t read_panel_register(Platform& hw) {
    hw.port_out16(PORT_VR_INDEX, VR_UNLOCK);
    hw.port_out16(PORT_VR_INDEX, VR_PANEL);
    return hw.port_in16(PORT_VR_DATA);
}

bool is_qvga_panel(Platform& hw) { return (read_panel_register(hw) & PANEL_RESOLUTION_MASK) == 0; }

void clear_cmos_locations(Platform& hw) {
    for (unsigned i = CMOS_CLEAR_FIRST; i <= CMOS_CLEAR_LAST; ++i) {
        hw.port_out8(PORT_CMOS_INDEX, static_cast<std::uint8_t>(i));
        hw.port_out8(PORT_CMOS_DATA, 0);
    }
}

void reset_system(Platform& hw) { hw.port_out8(PORT_SYSTEM_CONTROL, FAST_RESET); }

}  // namespace vortane
