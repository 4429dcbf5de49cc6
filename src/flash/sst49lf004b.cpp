// SST49LF004B, 4 Mbit LPC flash: toggle-bit protocol, eight uniform 64 KB blocks, one
// block-locking register per block in the register window 4 MB below the memory window.
#include "flash/sst49lf004b.h"

#include "flash/chip_table.h"
#include "flash/toggle_bit_protocol.h"

namespace vortane::sst49lf004b {

namespace {

// Start, exclusive end and block size: 0x80000 / 0x10000 gives the eight blocks.
constexpr BlockRun BLOCKS[] = {
    {0x00000, 0x80000, 0x10000},
};

// The addresses hang together: window is 4 GB minus size, and the command addresses are window +
// 0x5555 and window + 0x2AAA. A change of size therefore moves them all, and the end in BLOCKS
// with them.
constexpr ChipTable CHIP = {
    .name = "SST49LF004B",
    .mode = FLASH_MODE_SST49LF004B,
    .size = 0x80000,
    .window = 0xFFF80000,
    .protocol = ChipProtocol::ToggleBit,
    .first_command_address = 0xFFF85555,
    .second_command_address = 0xFFF82AAA,
    .id_address = 0xFFF80000,
    .manufacturer_id = 0xBF,
    .device_id = 0x60,
    .register_window = 0xFFB80000,
    .blocks = BLOCKS,
    .sector_size = 0x1000,
};

}  // namespace

const ChipTable& chip_table() { return CHIP; }

int chip_detect() { return toggle_bit::detect(CHIP); }
std::int32_t chip_size() { return CHIP.size; }
// From here to chip_sector_size the signatures must match the function pointers of ChipDriver in
// flash_access.cpp. Reads go through the same chip:: helpers as on the SST49LF016C; programming
// and erasing need the toggle-bit protocol.
int chip_read(std::int32_t offset, std::uint8_t* destination, std::uint16_t count) {
    return chip::read(CHIP, offset, destination, count);
}
int chip_read_byte(std::int32_t offset) { return chip::read_byte(CHIP, offset); }
int chip_program(std::int32_t offset, const std::uint8_t* source, std::uint16_t count) {
    return toggle_bit::program(CHIP, offset, source, count);
}
// No length is taken: the offset alone selects the unit to erase.
int chip_erase_block(std::int32_t offset) { return toggle_bit::erase_block(CHIP, offset); }
int chip_erase_sector(std::int32_t offset) { return toggle_bit::erase_sector(CHIP, offset); }
// By the table, offset 0x12345 lies in the block at 0x10000 and the sector at 0x12000.
std::int32_t chip_block_start(std::int32_t offset) { return chip::block_start(CHIP, offset); }
std::int32_t chip_block_size(std::int32_t offset) { return chip::block_size(CHIP, offset); }
std::int32_t chip_sector_start(std::int32_t offset) { return chip::sector_start(CHIP, offset); }
std::int32_t chip_sector_size(std::int32_t offset) { return chip::sector_size(CHIP, offset); }
int chip_wait_toggle(std::int32_t offset) { return toggle_bit::wait_toggle(CHIP, offset); }
// Takes a flash offset, not a register address; CHIP supplies the register window.
std::uint8_t chip_read_lock_register(std::int32_t block_offset) { return chip::read_lock_register(CHIP, block_offset); }
void chip_write_lock_register(std::int32_t block_offset, std::uint8_t value) {
    chip::write_lock_register(CHIP, block_offset, value);
}

}  // namespace vortane::sst49lf004b
