#pragma once
// What the program knows of the platform: the panel type and the flat-panel resolution.
// Device mode only.

#include <cstdint>

namespace vortane {

class Platform;

// Searches the system BIOS area for the maker's signature; the PC type letter after it, or 0
// when the signature is not there.
[[nodiscard]] char identify_pc_type(Platform& hw);
// True for the supported PC types, 'D' (TK310/410) and 'F' (TKC310).
[[nodiscard]] bool is_supported_pc_type(char pc_type);
// True when the flat-panel resolution code is 0 (320x240).
[[nodiscard]] bool is_qvga_panel(Platform& hw);

}  // namespace vortane
