// SST49LF080A, 8 Mbit LPC flash: toggle-bit protocol, sixteen uniform 64 KB blocks. Its
// block locks are not used (no register operations), and it answers LPC ROM cycles only,
// which is why identification tries it last, after switching the boot location.
#include "flash/sst49lf080a.h"

#include "flash/chip_table.h"
#include "flash/toggle_bit_protocol.h"

namespace vortane::sst49lf080a {

namespace {

constexpr BlockRun BLOCKS[] = {
    {0x000000, 0x100000, 0x10000},
};

constexpr ChipTable CHIP = {
    .name = "SST49LF080A",
    .mode = FLASH_MODE_SST49LF080A,
    .size = 0x100000,
    .window = 0xFFF00000,
    .protocol = ChipProtocol::ToggleBit,
    .first_command_address = 0xFFF05555,
    .second_command_address = 0xFFF02AAA,
    .id_address = 0xFFF00000,
    .manufacturer_id = 0xBF,
    .device_id = 0x5B,
    .register_window = 0,
    .blocks = BLOCKS,
    .sector_size = 0x1000,
};

}  // namespace

const ChipTable& chip_table() { return CHIP; }

int chip_detect() { return toggle_bit::detect(CHIP); }
std::int32_t chip_size() { return CHIP.size; }
int chip_read(std::int32_t offset, std::uint8_t* destination, std::uint16_t count) {
    return chip::read(CHIP, offset, destination, count);
}
int chip_read_byte(std::int32_t offset) { return chip::read_byte(CHIP, offset); }
int chip_program(std::int32_t offset, const std::uint8_t* source, std::uint16_t count) {
    return toggle_bit::program(CHIP, offset, source, count);
}
int chip_erase_block(std::int32_t offset) { return toggle_bit::erase_block(CHIP, offset); }
int chip_erase_sector(std::int32_t offset) { return toggle_bit::erase_sector(CHIP, offset); }
std::int32_t chip_block_start(std::int32_t offset) { return chip::block_start(CHIP, offset); }
std::int32_t chip_block_size(std::int32_t offset) { return chip::block_size(CHIP, offset); }
std::int32_t chip_sector_start(std::int32_t offset) { return chip::sector_start(CHIP, offset); }
std::int32_t chip_sector_size(std::int32_t offset) { return chip::sector_size(CHIP, offset); }
int chip_wait_toggle(std::int32_t offset) { return toggle_bit::wait_toggle(CHIP, offset); }

}  // namespace vortane::sst49lf080a
