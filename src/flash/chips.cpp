// The supported chips, one record each, and the order identification tries them in. Adding a
// chip is adding its record here, to the table and to the probe order (and its protocol, if it
// brings a new one): the simulated panel, the sample firmware generator and the tests take
// every chip from here.
#include "flash/chip.h"
#include "flash/status_register_protocol.h"
#include "flash/toggle_bit_protocol.h"

namespace vortane {

namespace {

// SST49LF016C, 16 Mbit: not uniform, 31 blocks of 64 KB, then 32, 8, 8 and 16 KB at the top
// (the boot blocks). Its ID mode is read at 0xFFC00000, below the memory window.
constexpr BlockRun SST49LF016C_BLOCKS[] = {
    {FlashOffset{0x000000}, FlashOffset{0x1F0000}, 0x10000}, {FlashOffset{0x1F0000}, FlashOffset{0x1F8000}, 0x8000}, {FlashOffset{0x1F8000}, FlashOffset{0x1FA000}, 0x2000},
    {FlashOffset{0x1FA000}, FlashOffset{0x1FC000}, 0x2000},  {FlashOffset{0x1FC000}, FlashOffset{0x200000}, 0x4000},
};

// SST49LF080A, 8 Mbit: sixteen uniform 64 KB blocks.
constexpr BlockRun SST49LF080A_BLOCKS[] = {
    {FlashOffset{0x000000}, FlashOffset{0x100000}, 0x10000},
};

// SST49LF004B, 4 Mbit: eight uniform 64 KB blocks.
constexpr BlockRun SST49LF004B_BLOCKS[] = {
    {FlashOffset{0x00000}, FlashOffset{0x80000}, 0x10000},
};

}  // namespace

const Chip SST49LF016C = {
    .name = "SST49LF016C",
    .banner = "SST49LF016C 16 Mbit LPC Serial Flash found.\n",
    .size = 0x200000,
    .window = PhysAddress{0xFFE00000},
    .protocol = &STATUS_REGISTER_PROTOCOL,
    .first_command_address = PhysAddress{0xFFE00000},
    .second_command_address = PhysAddress{0},
    .id_address = PhysAddress{0xFFC00000},
    .manufacturer_id = 0xBF,
    .device_id = 0x5C,
    .lpc_rom_cycles_only = false,
    .locks = LockKind::FlagBits,
    .register_window = PhysAddress{0xFFA00000},
    .blocks = SST49LF016C_BLOCKS,
    .sector_size = 0x1000,
    .byte_program_us = 7,
    .sector_erase_us = 18000,
    .block_erase_us = 18000,
};

// Its block locks are not used (no register operations).
const Chip SST49LF080A = {
    .name = "SST49LF080A",
    .banner = "SST49LF080A 8 Mbit LPC Serial Flash found.\n",
    .size = 0x100000,
    .window = PhysAddress{0xFFF00000},
    .protocol = &TOGGLE_BIT_PROTOCOL,
    .first_command_address = PhysAddress{0xFFF05555},
    .second_command_address = PhysAddress{0xFFF02AAA},
    .id_address = PhysAddress{0xFFF00000},
    .manufacturer_id = 0xBF,
    .device_id = 0x5B,
    .lpc_rom_cycles_only = true,
    .locks = LockKind::None,
    .register_window = PhysAddress{0},
    .blocks = SST49LF080A_BLOCKS,
    .sector_size = 0x1000,
    .byte_program_us = 14,
    .sector_erase_us = 18000,
    .block_erase_us = 18000,
};

// One block-locking register per block in the register window 4 MB below the memory window.
const Chip SST49LF004B = {
    .name = "SST49LF004B",
    .banner = "SST49LF004B 4 Mbit LPC Serial Flash found.\n",
    .size = 0x80000,
    .window = PhysAddress{0xFFF80000},
    .protocol = &TOGGLE_BIT_PROTOCOL,
    .first_command_address = PhysAddress{0xFFF85555},
    .second_command_address = PhysAddress{0xFFF82AAA},
    .id_address = PhysAddress{0xFFF80000},
    .manufacturer_id = 0xBF,
    .device_id = 0x60,
    .lpc_rom_cycles_only = false,
    .locks = LockKind::StateValue,
    .register_window = PhysAddress{0xFFB80000},
    .blocks = SST49LF004B_BLOCKS,
    .sector_size = 0x1000,
    .byte_program_us = 14,
    .sector_erase_us = 18000,
    .block_erase_us = 18000,
};

std::span<const Chip* const> chip_table() {
    static const Chip* const TABLE[] = {&SST49LF016C, &SST49LF080A, &SST49LF004B};
    return TABLE;
}

std::span<const Chip* const> chip_probe_order() {
    static const Chip* const ORDER[] = {&SST49LF016C, &SST49LF004B, &SST49LF080A};
    return ORDER;
}

}  // namespace vortane
