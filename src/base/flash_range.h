#pragma once
// A stretch of the flash: where it starts and how many bytes it holds. The range of a run, of
// a data type's region, of the data a step works on.

#include <cstdint>

#include "base/flash_offset.h"

namespace vortane {

struct FlashRange {
    FlashOffset start;
    std::int32_t length;

    // One past the last byte, in 64 bits: a range near the top never wraps round.
    [[nodiscard]] constexpr std::int64_t end() const { return std::int64_t{raw(start)} + length; }
    [[nodiscard]] constexpr bool contains(FlashOffset offset) const {
        return raw(offset) >= raw(start) && raw(offset) < end();
    }
    // Ends within a flash of that size.
    [[nodiscard]] constexpr bool fits(std::int32_t flash_size) const { return end() <= flash_size; }
};

}  // namespace vortane
