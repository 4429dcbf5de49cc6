#pragma once
// What the program knows of the platform: the panel type, the flat-panel resolution, and the
// two system actions of the end steps (CMOS clearing, reset). Device mode only.

#include <cstdint>

namespace vortane {

// Searches the system BIOS area for the maker's signature; sets pc_type. True for 'D' or 'F'.
[[nodiscard]] bool identify_pc_type();
// Virtual register 0x0202 through ports 0xAC1C/0xAC1E.
[[nodiscard]] std::uint16_t read_panel_register();
// True when the flat-panel resolution code is 0 (320x240).
[[nodiscard]] bool is_qvga_panel();
// Clears CMOS locations 0x40 to 0x7E.
void clear_cmos_locations();
// Writes 1 to port 0x92 (fast reset).
void reset_system();

}  // namespace vortane
