/*
 * Holds the geometry a socket gets when no chip record is given: 32 blocks of 0x10000 bytes make
 * up its 0x200000 bytes.
 */
#include "empty_socket_model.h"

namespace vortane::sim {

const ChipGeometry EmptySocketModel::GEOMETRY = {
    .name = "none",
    .size = 0x200000,
    .manufacturer_id = 0xFF,
    .device_id = 0xFF,
    .blocks = {{0x10000, 32}},
    .sector_size = 0x1000,
    .lock_registers = false,
    .byte_program_us = 0,  // it never programs or erases
    .sector_erase_us = 0,
    .block_erase_us = 0,
    .lpc_rom_cycles_only = false,
    .id_alias = {},
};

}  // namespace vortane::sim
