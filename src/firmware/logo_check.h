#pragma once
// Checks of the boot logo: in a file, in memory and in the flash.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;

[[nodiscard]] int check_logo_file(File& file, std::int32_t data_size);
[[nodiscard]] int check_logo_buffer(const std::uint8_t* data, std::int32_t data_size);
// On success length := the logo's own length field.
[[nodiscard]] int check_logo_flash(FlashBackend& flash, FlashOffset offset, std::int32_t& length);

[[nodiscard]] const char* logo_resolution_name(std::uint16_t code);
[[nodiscard]] const char* panel_resolution_name(std::uint16_t panel_register);

}  // namespace vortane
