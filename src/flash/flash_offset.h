#pragma once
// The two kinds of place the program speaks of: a byte offset from the start of the flash
// (byte 0 of an image file), and a physical address where the running machine decodes it.

#include <cstdint>

namespace vortane {

// A signed 32-bit byte offset from the start of the flash; -1 stands for "no such place".
using FlashOffset = std::int32_t;

// A 32-bit physical address; kept apart from flash offsets on purpose.
using PhysAddress = std::uint32_t;

}  // namespace vortane
