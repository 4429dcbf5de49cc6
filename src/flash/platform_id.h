#pragma once
// What the program knows of the platform: the panel type, the flat-panel resolution, and the
// two system actions of the end steps (CMOS clearing, reset). Device mode only.

#include <cstdint>

namespace vortane {

class Platform;

// Searches the system BIOS area for the maker's signature; the PC type letter after it, or 0
// when the signature is not there.
[[nodiscard]] char identify_pc_type(Platform& hw);
// True for the supported PC types, 'D' (TK310/410) and 'F' (TKC310).
[[nodiscard]] bool is_supported_pc_type(char pc_type);
// The panel register of the platform's system-management software.
[[nodiscard]] std::uint16_t read_panel_register(Platform& hw);
// True when the flat-panel resolution code is 0 (320x240).
[[nodiscard]] bool is_qvga_panel(Platform& hw);
// The CMOS settings cleared, the clock left alone (the end steps' -d).
void clear_cmos_locations(Platform& hw);
// The machine restarted (the end steps' -r).
void reset_system(Platform& hw);

}  // namespace vortane
