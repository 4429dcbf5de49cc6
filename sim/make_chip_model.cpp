/*
 * Chooses the model by the address of the record's protocol object, not by its contents, and moves
 * the power-on contents into it. Each call ends in exactly one model, so the caller never gets a
 * null pointer.
 */
#include "make_chip_model.h"

#include <utility>

#include "empty_socket_model.h"
#include "flash/status_register_protocol.h"
#include "flash/toggle_bit_protocol.h"
#include "sim_chips.h"
#include "status_register_chip_model.h"
#include "toggle_bit_chip_model.h"

namespace vortane::sim {

std::unique_ptr<ChipModel> make_chip_model(const Chip* chip, std::vector<std::uint8_t> contents,
                                           ChipEnvironment& environment, const InjectedFailures& failures) {
    if (chip != nullptr && chip->protocol == &STATUS_REGISTER_PROTOCOL) {
        return std::make_unique<StatusRegisterChipModel>(geometry_of(chip), std::move(contents), environment, failures);
    }
    if (chip != nullptr && chip->protocol == &TOGGLE_BIT_PROTOCOL) {
        return std::make_unique<ToggleBitChipModel>(geometry_of(chip), std::move(contents), environment, failures);
    }
    if (chip != nullptr) {
        ChipGeometry geometry = geometry_of(chip);
        // The copy keeps the record's size, and so its memory window, but without lock registers
        // MemoryMap finds no lock register block to pass on.
        geometry.lock_registers = false;
        return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures, std::move(geometry));
    }
    return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures);
}

}  // namespace vortane::sim
