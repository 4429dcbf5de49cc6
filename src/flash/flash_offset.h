#pragma once
// The two kinds of place the program speaks of: a byte offset from the start of the flash
// (byte 0 of an image file), and a physical address where the running machine decodes it.

#include <cstdint>

#include "platform/phys_address.h"

namespace vortane {

// A signed 32-bit byte offset from the start of the flash; -1 stands for "no such place".
using FlashOffset = std::int32_t;


}  // namespace vortane
