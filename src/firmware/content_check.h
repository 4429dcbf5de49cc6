#pragma once
// The content check of a data type, for a file, for data in memory and for the flash.

#include <cstdint>

#include "firmware/data_type.h"
#include "firmware/firmware_header.h"
#include "base/status.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

// header: the firmware header in front of the data (its length 0 when there is none). room: the
// bytes from the run's offset to the end of the flash, which a whole-flash or part file must
// fit into.
Status check_file_data(const CheckFacts& facts, DataType data_type, std::int32_t length, File& file,
                       const HeaderText& header, std::int32_t room);
Status check_buffer_data(const CheckFacts& facts, DataType data_type, std::int32_t length, const std::uint8_t* data,
                         const HeaderText& header, std::int32_t room);
// For BIOS, LOGO and QX the length is replaced by the length of the data found (the BIOS's as
// soon as it is found, see check_bios_flash).
Status check_flash_data(const CheckFacts& facts, FlashBackend& flash, DataType data_type, FlashOffset offset,
                        std::int32_t& length, HeaderText* prepared);

}  // namespace vortane
