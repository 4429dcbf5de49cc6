// Placeholder until this module is built.
#include "flash/flash_access.h"

#include "app/file.h"
#include <cstdlib>

namespace vortane {

int flash_read(FlashOffset, std::uint8_t*, std::uint16_t) { std::abort(); }
int flash_read_byte(FlashOffset) { std::abort(); }
int flash_write(FlashOffset, const std::uint8_t*, std::uint16_t) { std::abort(); }
int flash_erase_block(FlashOffset, std::int32_t) { std::abort(); }
int flash_erase_sector(FlashOffset, std::int32_t) { std::abort(); }
FlashOffset flash_block_start(FlashOffset) { std::abort(); }
std::int32_t flash_block_size(FlashOffset) { std::abort(); }
FlashOffset flash_sector_start(FlashOffset) { std::abort(); }
std::int32_t flash_sector_size(FlashOffset) { std::abort(); }

}  // namespace vortane
