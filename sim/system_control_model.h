#pragma once
// Model of system control port A at 0x92: a write with bit 0 set requests a reset of the
// panel (recorded, the run goes on); bit 0 reads back 0, the other bits as written.
// Not modelled: the fast A20 gate (bit 1 is a plain bit here), the reset itself.

#include <cstdint>

namespace vortane::sim {

class SystemControlModel {
public:
    static constexpr std::uint16_t PORT = 0x92;

    std::uint8_t read() const { return value_; }
    void write(std::uint8_t value);

    bool reset_requested() const { return reset_requested_; }

private:
    std::uint8_t value_ = 0;
    bool reset_requested_ = false;
};

}  // namespace vortane::sim
