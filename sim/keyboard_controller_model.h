#pragma once
// Model of the keyboard controller at ports 0x60 (data) and 0x64 (status/command), as far as
// the program uses it: the A20 gate through the output port (command 0xD1, then the output
// port byte; its bit 1 is A20).
//
// After each byte it is sent, the controller shows its input buffer full (status bit 1) for a
// few status reads; a byte sent meanwhile is lost. A controller configured busy shows the
// input buffer full for ever. Not modelled: the keyboard itself, the output buffer (data
// reads 0), every other command, the fast A20 gate of port 0x92.

#include <cstdint>

namespace vortane::sim {

class KeyboardControllerModel {
public:
    static constexpr std::uint16_t DATA_PORT = 0x60;
    static constexpr std::uint16_t STATUS_PORT = 0x64;

    explicit KeyboardControllerModel(bool always_busy) : always_busy_(always_busy) {}

    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    bool a20() const { return a20_; }

private:
    const bool always_busy_;

    bool a20_ = false;
    std::uint8_t busy_reads_ = 0;  // status reads that still show the input buffer full
    bool output_port_next_ = false;
};

}  // namespace vortane::sim
