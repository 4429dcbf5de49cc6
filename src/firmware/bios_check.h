#pragma once
// Checks of the XpressROM BIOS: in a file, in memory and in the flash.

#include <cstdint>

#include "base/status.h"
#include "firmware/check_facts.h"
#include "firmware/firmware_header.h"
#include "flash/flash_backend.h"

namespace vortane {

class File;

// header: the firmware header in front of the data (its length 0 when the file carries none).
Status check_bios_file(const CheckFacts& facts, File& file, const HeaderText& header, std::int32_t data_size);
Status check_bios_buffer(const CheckFacts& facts, const std::uint8_t* data, const HeaderText& header,
                         std::int32_t data_size);
// Once the BIOS is found, length := 0x40000, before the checksum of a save's header is summed
// and the header prepared (either may still fail, and the run reports the length it then had);
// with `prepared` the firmware header of a save is made there.
Status check_bios_flash(const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                        HeaderText* prepared);

}  // namespace vortane
