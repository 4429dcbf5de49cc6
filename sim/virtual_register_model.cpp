/*
 * Index writes drive a small state machine of unlock flag and selection, and data reads answer
 * from that selection.
 */
#include "virtual_register_model.h"

#include "sim_text.h"

namespace vortane::sim {

namespace {

constexpr std::uint16_t UNLOCK = 0xFC53;
constexpr std::uint16_t PANEL_REGISTER = 0x0202;

}  // namespace

std::uint16_t VirtualRegisterModel::read(std::uint16_t port) const {
    if (port == DATA_PORT && selected_ && index_ == PANEL_REGISTER) return panel_;
    return UNDECODED;
}

void VirtualRegisterModel::write(std::uint16_t port, std::uint16_t value) {
    if (port != INDEX_PORT) return;  // the panel register is read-only
    if (value == UNLOCK) {
        unlocked_ = true;
        return;
    }
    if (!unlocked_) faults_.record(format("virtual register 0x%04x selected without the unlock", value));
    // Any index write but the unlock value uses up the unlock, so 0xFC53, 0x0202, 0x0202 ends with
    // nothing selected.
    selected_ = unlocked_;
    index_ = value;
    unlocked_ = false;
}

}  // namespace vortane::sim
