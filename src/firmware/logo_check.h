#pragma once
// Checks of the boot logo: in a file, in memory and in the flash.

#include <cstdint>

#include "base/status.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

Status check_logo_file(const CheckFacts& facts, File& file, std::int32_t data_size);
Status check_logo_buffer(const CheckFacts& facts, const std::uint8_t* data, std::int32_t data_size);
// The logo's own length field.
Result<std::int32_t> check_logo_flash(CheckFindings* found, FlashBackend& flash, FlashOffset offset);

[[nodiscard]] const char* logo_resolution_name(std::uint16_t code);
[[nodiscard]] const char* panel_resolution_name(std::uint16_t panel_register);

}  // namespace vortane
