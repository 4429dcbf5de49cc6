#pragma once
// Model of the SST49LF004B, 4 Mbit LPC/FWH flash with the toggle-bit command set
// (toggle_bit_chip_model.h): eight 64 KB blocks, 4 KB sectors, one block-locking register per
// block in the register window. It answers in every boot location.
// Not emulated: the firmware-hub cycle format (the panel decodes both alike), the general
// purpose inputs register.

#include "toggle_bit_chip_model.h"

namespace vortane::sim {

class Sst49lf004bModel : public ToggleBitChipModel {
public:
    static const ChipGeometry GEOMETRY;

    Sst49lf004bModel(std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                     const InjectedFailures& failures)
        : ToggleBitChipModel(GEOMETRY, std::move(contents), environment, failures) {}
};

}  // namespace vortane::sim
