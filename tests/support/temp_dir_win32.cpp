// The Windows side of TempDir: a new directory under the system's temporary directory, named
// after the process and a counter, since the C library has no mkdtemp.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/run_binary.h"

namespace vortane::testing {

TempDir::TempDir() {
    char base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath");
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = std::string(base) + "vortane-test-" + std::to_string(::GetCurrentProcessId()) +
                                      "-" + std::to_string(++counter);
        if (::CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
            path_ = candidate;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("CreateDirectory");
}

}  // namespace vortane::testing
