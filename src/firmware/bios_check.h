#pragma once
// Checks of the XpressROM BIOS: in a file, in memory and in the flash.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;

[[nodiscard]] int check_bios_file(File& file, std::uint32_t header_length, std::int32_t data_size);
[[nodiscard]] int check_bios_buffer(const std::uint8_t* data, std::uint32_t header_length, std::int32_t data_size);
// On success length := 0x40000; with prepare the firmware header of a save is left in the XML
// header text buffer.
[[nodiscard]] int check_bios_flash(FlashBackend& flash, FlashOffset offset, std::int32_t& length, bool prepare);

}  // namespace vortane
