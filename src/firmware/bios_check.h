#pragma once
// Checks of the XpressROM BIOS: in a file, in memory and in the flash.

#include <cstdint>

#include "firmware/check_facts.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

[[nodiscard]] int check_bios_file(const CheckFacts& facts, File& file, std::uint32_t header_length,
                                  std::int32_t data_size);
[[nodiscard]] int check_bios_buffer(const CheckFacts& facts, const std::uint8_t* data, std::uint32_t header_length,
                                    std::int32_t data_size);
// On success length := 0x40000; with prepare the firmware header of a save is left in the XML
// header text buffer.
[[nodiscard]] int check_bios_flash(const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                                   bool prepare);

}  // namespace vortane
