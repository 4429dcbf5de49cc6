#pragma once
// The save action's own step: the flash range into the open target file.

#include <cstdint>

#include "base/status.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

// Fails with 7 when a flash read failed, 5 when a file write failed.
Status save_flash_to_file(FlashBackend& flash, FlashRange range, File& file);

}  // namespace vortane
