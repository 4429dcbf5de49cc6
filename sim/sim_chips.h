#pragma once
// The simulator's chips are the program's chip records (flash/chip.h): the --chip names are
// the records' names in lower case, "none" is the empty socket, and each model's geometry,
// IDs and typical times are read from the record. Which command set a model speaks follows
// from the record's protocol.

#include <optional>
#include <string>
#include <string_view>

#include "chip_model.h"
#include "flash/chip.h"

namespace vortane::sim {

// How --chip spells a chip: its record's name in lower case.
[[nodiscard]] std::string sim_chip_name(const Chip& chip);
// The record a --chip value names (nullptr for "none"); nothing for an unknown name.
[[nodiscard]] std::optional<const Chip*> chip_named(std::string_view name);
// The --chip values, as the usage text lists them: "a (default), b, c or none".
[[nodiscard]] std::string sim_chip_names();

// The geometry of the chip model for a record; nullptr: the empty socket's.
[[nodiscard]] ChipGeometry geometry_of(const Chip* chip);

}  // namespace vortane::sim
