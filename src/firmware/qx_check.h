#pragma once
// Checks of the Quorix image: in a file, in memory and in the flash.

#include <cstdint>

#include "base/status.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;
struct CheckFindings;

// Each notes what it found in `found`, when one is given.
Status check_qx_file(CheckFindings* found, File& file, std::int32_t data_size);
Status check_qx_buffer(CheckFindings* found, const std::uint8_t* data, std::int32_t data_size);
// The length of the Quorix region (0x180000).
Result<std::int32_t> check_qx_flash(CheckFindings* found, FlashBackend& flash, FlashOffset offset);

}  // namespace vortane
