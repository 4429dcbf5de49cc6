#include "sst49lf080a_model.h"

namespace vortane::sim {

namespace {
constexpr std::uint32_t BOOT_LOCATION_LPC_ROM = 0;
}  // namespace

const ChipGeometry Sst49lf080aModel::GEOMETRY = {
    .name = "sst49lf080a",
    .size = 0x100000,
    .manufacturer_id = 0xBF,
    .device_id = 0x5B,
    .blocks = {{0x10000, 16}},
    .sector_size = 0x1000,
    .lock_registers = false,
    .byte_program_us = 14,  // typical byte-program time, from the data sheet
    .erase_us = 18000,     // typical sector and block erase time, from the data sheet
};

bool Sst49lf080aModel::answers(std::uint32_t boot_location) const { return boot_location == BOOT_LOCATION_LPC_ROM; }

}  // namespace vortane::sim
