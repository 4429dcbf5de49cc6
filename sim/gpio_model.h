#pragma once
// Model of the GPIO output registers for lines 16-31: output value at port 0x6180 and output
// enable at 0x6184, 32 bits each. A write sets the lines given in its low half and clears
// those given in its high half (clearing wins when a write asks for both); a read returns the
// lines as they stand. GPIO20 is the flash's write-protect line: the chip may be written only
// while it is output-enabled and high.
// Not modelled: lines 0-15, the input, pull-up and event registers.

#include <cstdint>

namespace vortane::sim {

class GpioModel {
public:
    static constexpr std::uint16_t OUTPUT_VALUE_PORT = 0x6180;
    static constexpr std::uint16_t OUTPUT_ENABLE_PORT = 0x6184;
    static constexpr std::uint32_t GPIO20 = 0x00000010;  // line 20, bit 4 of lines 16-31

    std::uint32_t read(std::uint16_t port) const;
    void write(std::uint16_t port, std::uint32_t value);

    std::uint32_t output_value() const { return value_; }
    std::uint32_t output_enable() const { return enable_; }
    bool write_protect_released() const;

private:
    std::uint32_t value_ = 0;
    std::uint32_t enable_ = 0;
};

}  // namespace vortane::sim
