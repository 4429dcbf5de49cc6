#pragma once
// Model of the SST49LF080A, 8 Mbit LPC flash with the toggle-bit command set
// (toggle_bit_chip_model.h): sixteen 64 KB blocks, 4 KB sectors.
//
// It is an LPC-only part: while the primary boot location is not LPC ROM it takes no part in
// any bus cycle, so its window and the JEDEC ID registers read 0xFF and writes go nowhere.
// Not emulated: its block-locking registers (the program never uses them on this chip).

#include "toggle_bit_chip_model.h"

namespace vortane::sim {

class Sst49lf080aModel : public ToggleBitChipModel {
public:
    static const ChipGeometry GEOMETRY;

    Sst49lf080aModel(std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                     const InjectedFailures& failures)
        : ToggleBitChipModel(GEOMETRY, std::move(contents), environment, failures) {}

    bool answers(std::uint32_t boot_location) const override;
};

}  // namespace vortane::sim
