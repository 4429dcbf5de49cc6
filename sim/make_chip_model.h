#pragma once
// The chip model for a chip record: the command set its protocol speaks, the geometry and IDs
// the record holds.

#include <cstdint>
#include <memory>
#include <vector>

#include "chip_model.h"
#include "flash/chip.h"

namespace vortane::sim {

// The chip model for a record (nullptr: the empty socket), with its array at power-on. A
// record whose protocol no model speaks gets the empty socket: it answers no command.
[[nodiscard]] std::unique_ptr<ChipModel> make_chip_model(const Chip* chip, std::vector<std::uint8_t> contents,
                                                         ChipEnvironment& environment,
                                                         const InjectedFailures& failures);

}  // namespace vortane::sim
