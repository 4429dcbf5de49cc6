/*
 * Keeps both registers as plain line states in their low halves; any port but the output value's
 * selects the enable register.
 */
#include "gpio_model.h"

namespace vortane::sim {

namespace {

constexpr std::uint32_t LINE_BITS = 0x0000FFFF;
constexpr unsigned CLEAR_SHIFT = 16;

// With bits 0x0001, writing 0x00100010 sets bit 4, then clears it again: 0x0001 remains.
std::uint32_t apply_set_clear(std::uint32_t bits, std::uint32_t write) {
    return (bits | (write & LINE_BITS)) & ~(write >> CLEAR_SHIFT);
}

}  // namespace

std::uint32_t GpioModel::read(std::uint16_t port) const { return port == OUTPUT_VALUE_PORT ? value_ : enable_; }

void GpioModel::write(std::uint16_t port, std::uint32_t value) {
    std::uint32_t& bits = port == OUTPUT_VALUE_PORT ? value_ : enable_;
    bits = apply_set_clear(bits, value);
}

bool GpioModel::write_protect_released() const { return (enable_ & GPIO20) != 0 && (value_ & GPIO20) != 0; }

}  // namespace vortane::sim
