#pragma once
// The content check of each data type in one form, for the region table to name: the check of a
// firmware file, of the file's data in memory, and of the data in the flash's region.

#include <cstdint>

#include "base/flash_offset.h"
#include "base/status.h"

namespace vortane {

class File;
class FlashBackend;
struct CheckFacts;
struct HeaderText;

struct ContentCheck {
    // room: the bytes from the run's offset to the end of the flash, which the data must fit into.
    Status (*file)(const CheckFacts& facts, File& file, const HeaderText& header, std::int32_t length,
                   std::int32_t room);
    Status (*buffer)(const CheckFacts& facts, const std::uint8_t* data, const HeaderText& header,
                     std::int32_t length, std::int32_t room);
    // The length is replaced by the length of the data found.
    Status (*flash)(const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                    HeaderText* prepared);
};

// Whole-flash and part data: no content, only its size against the room; in the flash, nothing.
extern const ContentCheck ROOM_CHECK;
extern const ContentCheck BIOS_CHECK;
extern const ContentCheck LOGO_CHECK;
extern const ContentCheck QX_CHECK;

}  // namespace vortane
