#pragma once
// Where the built programs are, as the build tells the tests.

namespace vortane::testing {

inline constexpr const char* PROGRAM = VORTANE_BIN;
inline constexpr const char* SERVICE_WORD = VORTANE_SERVICE_WORD;

}  // namespace vortane::testing
