#pragma once
// Where the built programs are, as the build tells the tests.

#include <cstdlib>
#include <string>

namespace vortane::testing {

// The program the end-to-end tests run: the one built beside them, or the one
// VORTANE_E2E_BIN names (scripts/test-windows.sh points it to a wrapper that runs the Windows
// build under wine, so that the same tests check vortane.exe).
inline const char* program_under_test() {
    const char* chosen = std::getenv("VORTANE_E2E_BIN");
    return chosen != nullptr && *chosen != '\0' ? chosen : VORTANE_BIN;
}

inline const char* const PROGRAM = program_under_test();
inline constexpr const char* SERVICE_WORD = VORTANE_SERVICE_WORD;

// The system text after a write stopped by the run's file size limit (RLIMIT_FSIZE), the
// tests' stand-in for a full disk: EFBIG's. Wine hands the limit to a Windows program as a
// general failure, which the Windows build reports as an I/O error; the wine runner names
// that text in VORTANE_E2E_FILE_LIMIT_TEXT.
inline std::string file_limit_text() {
    const char* chosen = std::getenv("VORTANE_E2E_FILE_LIMIT_TEXT");
    return chosen != nullptr && *chosen != '\0' ? chosen : "File too large";
}

}  // namespace vortane::testing
