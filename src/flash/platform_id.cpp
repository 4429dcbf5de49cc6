#include "flash/platform_id.h"

#include <array>
#include <cstring>

#include "base/maker_signature.h"
#include "platform/platform.h"

namespace vortane {

namespace {

constexpr std::uint16_t PANEL_RESOLUTION_MASK = 0x38;

}  // namespace

char identify_pc_type(Platform& hw) {
    // Read the BIOS area once; the search then runs in memory.
    std::array<std::uint8_t, Platform::SYSTEM_BIOS_SIZE> area;
    hw.read_system_bios(area);
    // The signature and the letter after it must lie within the area.
    const std::size_t last_start = area.size() - MAKER_SIGNATURE_LENGTH - 1;
    for (std::size_t p = 0; p <= last_start; ++p) {
        if (std::memcmp(area.data() + p, MAKER_SIGNATURE, MAKER_SIGNATURE_LENGTH) == 0) {
            return static_cast<char>(area[p + MAKER_SIGNATURE_LENGTH]);
        }
    }
    return 0;
}

bool is_supported_pc_type(char pc_type) { return pc_type == 'D' || pc_type == 'F'; }

bool is_qvga_panel(Platform& hw) { return (hw.read_panel_register() & PANEL_RESOLUTION_MASK) == 0; }

}  // namespace vortane
