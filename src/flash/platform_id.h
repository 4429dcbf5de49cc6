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
// Virtual register 0x0202 through ports 0xAC1C/0xAC1E.
[[nodiscard]] std::uint16_t read_panel_register(Platform& hw);
// True when the flat-panel resolution code is 0 (320x240).
[[nodiscard]] bool is_qvga_panel(Platform& hw);
// Clears CMOS locations 0x40 to 0x7E.
void clear_cmos_locations(Platform& hw);
// Writes 1 to port 0x92 (fast reset).
void reset_system(Platform& hw);

}  // namespace vortane
