#pragma once
// The chip model of each kind the simulator offers.

#include <cstdint>
#include <memory>
#include <vector>

#include "chip_model.h"
#include "sim_config.h"

namespace vortane::sim {

// The chip model for a kind, with its array at power-on.
[[nodiscard]] std::unique_ptr<ChipModel> make_chip_model(ChipKind kind, std::vector<std::uint8_t> contents,
                                                         ChipEnvironment& environment,
                                                         const InjectedFailures& failures);

}  // namespace vortane::sim
