/*
 * Translates between the program's chip records and the simulator's option names and chip
 * geometry. Lookup and listing both spell a record through the same function, so a listed name is
 * one that lookup accepts. A null record stands for the empty socket throughout.
 */
#include "sim_chips.h"

#include <cctype>

#include "empty_socket_model.h"

namespace vortane::sim {

namespace {
constexpr std::string_view NO_CHIP = "none";
}  // namespace

std::string sim_chip_name(const Chip& chip) {
    std::string name = chip.name;
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::optional<const Chip*> chip_named(std::string_view name) {
    // This is a present optional holding a null pointer, unlike the nullopt for an unknown name:
    // callers must test has_value() before the pointer.
    if (name == NO_CHIP) return nullptr;
    for (const Chip* chip : chip_table()) {
        if (sim_chip_name(*chip) == name) return chip;
    }
    return std::nullopt;
}

std::string sim_chip_names() {
    std::string names;
    for (const Chip* chip : chip_table()) {
        // The first record in the table is labelled the default, so it has to stay the one
        // SimConfig::chip starts with.
        names += names.empty() ? sim_chip_name(*chip) + " (default)" : ", " + sim_chip_name(*chip);
    }
    return names + " or " + std::string(NO_CHIP);
}

ChipGeometry geometry_of(const Chip* chip) {
    if (chip == nullptr) return EmptySocketModel::GEOMETRY;
    ChipGeometry geometry{
        .name = sim_chip_name(*chip),
        .size = static_cast<std::uint32_t>(chip->size),
        .manufacturer_id = chip->manufacturer_id,
        .device_id = chip->device_id,
        .blocks = {},
        .sector_size = static_cast<std::uint32_t>(chip->sector_size),
        .lock_registers = chip->locks != LockKind::None,
        .byte_program_us = chip->byte_program_us,
        .sector_erase_us = chip->sector_erase_us,
        .block_erase_us = chip->block_erase_us,
        .lpc_rom_cycles_only = chip->lpc_rom_cycles_only,
        .id_alias = {},
    };
    for (const BlockRun& run : chip->blocks) {
        const auto block_size = static_cast<std::uint32_t>(run.block_size);
        // end is exclusive: a run of 0x10000 bytes in blocks of 0x1000 gives 16. Division drops a
        // remainder, so a run must be a whole number of blocks.
        geometry.blocks.push_back({block_size, static_cast<std::uint32_t>(raw(run.end) - raw(run.start)) / block_size});
    }
    // The ID mode answers at the record's ID address too when that lies outside the window.
    if (raw(chip->id_address) < raw(chip->window)) geometry.id_alias = raw(chip->id_address);
    return geometry;
}

}  // namespace vortane::sim
