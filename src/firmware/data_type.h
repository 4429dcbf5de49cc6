#pragma once
// The kinds of content a run works on: each has a region of the flash and a content check of
// its own (firmware/regions.h holds the regions).

#include <cstdint>

namespace vortane {

enum DataType : std::uint16_t {
    DATA_NONE = 0,
    DATA_ALL = 1,
    DATA_PART = 2,
    DATA_BIOS = 3,
    DATA_LOGO = 4,
    DATA_QX = 5,
};

}  // namespace vortane
