/*
 * Latches a reset request: once set, a later write without the bit does not withdraw it.
 */
#include "system_control_model.h"

namespace vortane::sim {

namespace {
constexpr std::uint8_t RESET = 0x01;
}  // namespace

void SystemControlModel::write(std::uint8_t value) {
    if ((value & RESET) != 0) reset_requested_ = true;
    value_ = static_cast<std::uint8_t>(value & ~RESET);
}

}  // namespace vortane::sim
