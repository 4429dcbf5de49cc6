#pragma once
// The two kinds of place the program speaks of: a byte offset from the start of the flash
// (byte 0 of an image file), and a physical address where the running machine decodes it
// (platform/phys_address.h). Each is a type of its own, so the compiler keeps them apart.

#include <cstdint>

#include "base/phys_address.h"

namespace vortane {

// A signed 32-bit byte offset from the start of the flash. Made on purpose (FlashOffset{n}),
// read back with raw(); moved by byte counts, and two offsets differ by a byte count.
enum class FlashOffset : std::int32_t {};

// "No such place": what the geometry answers for an offset outside the flash.
inline constexpr FlashOffset NO_OFFSET{-1};

[[nodiscard]] constexpr std::int32_t raw(FlashOffset offset) { return static_cast<std::int32_t>(offset); }

[[nodiscard]] constexpr FlashOffset operator+(FlashOffset offset, std::int32_t count) {
    return FlashOffset{raw(offset) + count};
}
[[nodiscard]] constexpr FlashOffset operator-(FlashOffset offset, std::int32_t count) {
    return FlashOffset{raw(offset) - count};
}
[[nodiscard]] constexpr std::int32_t operator-(FlashOffset later, FlashOffset earlier) {
    return raw(later) - raw(earlier);
}
constexpr FlashOffset& operator+=(FlashOffset& offset, std::int32_t count) { return offset = offset + count; }

}  // namespace vortane
