#pragma once
// The maker's signature: in the system BIOS of the panel it is followed by the PC type letter,
// in a BIOS image by the ID letter and the version text. Two blanks after the company name,
// one at the end, no terminator in the data.

#include <cstddef>

namespace vortane {

inline constexpr char MAKER_SIGNATURE[] = "Holmgrenn + Vestal  Anlagen-Regeltechnik ";
inline constexpr std::size_t MAKER_SIGNATURE_LENGTH = sizeof MAKER_SIGNATURE - 1;  // 41
static_assert(MAKER_SIGNATURE_LENGTH == 41);

}  // namespace vortane
