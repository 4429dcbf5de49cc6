#pragma once
// The outcome of a platform operation that reads or writes a model-specific register: which
// access failed, if one did (errno then holds the system's error), and of which MSR, for the
// message that names it. A read that failed is never followed by a write built from it.

#include <cstdint>

namespace vortane {

enum class MsrFault : std::uint8_t { None, Read, Write };

struct MsrOutcome {
    MsrFault fault = MsrFault::None;
    std::uint32_t msr = 0;
    explicit operator bool() const { return fault == MsrFault::None; }
};

}  // namespace vortane
