#pragma once
// The content check of a data type, for a file, for data in memory and for the flash.

#include <cstdint>

#include "base/run_settings.h"
#include "base/status.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

// room: the bytes from the run's offset to the end of the flash, which a whole-flash or part
// file must fit into.
Status check_file_data(const CheckFacts& facts, DataType data_type, std::int32_t length, File& file,
                       std::uint32_t header_length, std::int32_t room);
Status check_buffer_data(const CheckFacts& facts, DataType data_type, std::int32_t length, const std::uint8_t* data,
                         std::uint32_t header_length, std::int32_t room);
// For BIOS, LOGO and QX the length is replaced by the length of the data found (the BIOS's as
// soon as it is found, see check_bios_flash).
Status check_flash_data(const CheckFacts& facts, FlashBackend& flash, DataType data_type, FlashOffset offset,
                        std::int32_t& length, bool prepare);

}  // namespace vortane
