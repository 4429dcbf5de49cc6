// Placeholder until this module is built.
#include "flash/sst49lf080a.h"

#include <cstdlib>

namespace vortane::sst49lf080a {

int chip_detect() { std::abort(); }
std::int32_t chip_size() { std::abort(); }
int chip_read(std::int32_t, std::uint8_t*, std::uint16_t) { std::abort(); }
int chip_read_byte(std::int32_t) { std::abort(); }
int chip_program(std::int32_t, const std::uint8_t*, std::uint16_t) { std::abort(); }
int chip_erase_block(std::int32_t) { std::abort(); }
int chip_erase_sector(std::int32_t) { std::abort(); }
std::int32_t chip_block_start(std::int32_t) { std::abort(); }
std::int32_t chip_block_size(std::int32_t) { std::abort(); }
std::int32_t chip_sector_start(std::int32_t) { std::abort(); }
std::int32_t chip_sector_size(std::int32_t) { std::abort(); }
int chip_wait_toggle(std::int32_t) { std::abort(); }

}  // namespace vortane::sst49lf080a
