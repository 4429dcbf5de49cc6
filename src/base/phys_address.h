#pragma once
// A 32-bit physical address of the running machine. A type of its own, so that the compiler
// keeps it apart from flash offsets and from other numbers: an address is made on purpose
// (PhysAddress{0xFFBC0000}, window_address) and read back with raw().

#include <cstdint>

namespace vortane {

enum class PhysAddress : std::uint32_t {};

[[nodiscard]] constexpr std::uint32_t raw(PhysAddress address) { return static_cast<std::uint32_t>(address); }

// The address distance bytes further on, in 32-bit arithmetic.
[[nodiscard]] constexpr PhysAddress operator+(PhysAddress address, std::uint32_t distance) {
    return PhysAddress{raw(address) + distance};
}

}  // namespace vortane
