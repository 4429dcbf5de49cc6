#pragma once
// Checks of the Quorix image: in a file, in memory and in the flash.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;

[[nodiscard]] int check_qx_file(File& file, std::int32_t data_size);
[[nodiscard]] int check_qx_buffer(const std::uint8_t* data, std::int32_t data_size);
// On success length := 0x180000.
[[nodiscard]] int check_qx_flash(FlashBackend& flash, FlashOffset offset, std::int32_t& length);

}  // namespace vortane
