#pragma once
// No chip that answers commands (--chip=none): the 2 MB memory window reads the contents it
// was given (or 0xFF) and ignores every write; there are no lock registers. Also what a chip
// record whose protocol no model speaks gets: its window, answering no command.

#include <utility>

#include "chip_model.h"

namespace vortane::sim {

class EmptySocketModel : public ChipModel {
public:
    static const ChipGeometry GEOMETRY;

    EmptySocketModel(std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                     const InjectedFailures& failures, ChipGeometry geometry = GEOMETRY)
        : ChipModel(std::move(geometry), std::move(contents), environment, failures) {}

    std::uint8_t read(std::uint32_t offset) override { return contents()[offset]; }
    void write(std::uint32_t, std::uint8_t) override {}
};

}  // namespace vortane::sim
