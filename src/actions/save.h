#pragma once
// The save action's own step: the flash range into the open target file.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;

// 0; 7 a flash read failed; 5 a file write failed.
[[nodiscard]] int save_flash_to_file(FlashBackend& flash, FlashOffset offset, std::int32_t length, File& file);

}  // namespace vortane
