#include "sst49lf004b_model.h"

namespace vortane::sim {

const ChipGeometry Sst49lf004bModel::GEOMETRY = {
    .name = "sst49lf004b",
    .size = 0x80000,
    .manufacturer_id = 0xBF,
    .device_id = 0x60,
    .blocks = {{0x10000, 8}},
    .sector_size = 0x1000,
    .lock_registers = true,
    .byte_program_us = 14,  // typical byte-program time, from the data sheet
    .erase_us = 18000,     // typical sector and block erase time, from the data sheet
};

}  // namespace vortane::sim
