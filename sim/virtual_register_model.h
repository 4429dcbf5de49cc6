#pragma once
// Model of the virtual registers at ports 0xAC1C (index) and 0xAC1E (data), 16 bits each:
// writing 0xFC53 to the index unlocks it for the next index write, which selects a register.
// Register 0x0202 is the panel register (the panel's resolution), read-only. Selecting a
// register without the unlock is recorded as misuse and selects nothing.
// Not modelled: every other virtual register (they read 0xFFFF), writes to the data port.

#include <cstdint>

#include "fault_log.h"

namespace vortane::sim {

class VirtualRegisterModel {
public:
    static constexpr std::uint16_t INDEX_PORT = 0xAC1C;
    static constexpr std::uint16_t DATA_PORT = 0xAC1E;
    static constexpr std::uint16_t UNDECODED = 0xFFFF;

    VirtualRegisterModel(std::uint16_t panel, FaultLog& faults) : panel_(panel), faults_(faults) {}

    std::uint16_t read(std::uint16_t port) const;
    void write(std::uint16_t port, std::uint16_t value);

private:
    const std::uint16_t panel_;
    FaultLog& faults_;

    bool unlocked_ = false;
    std::uint16_t index_ = 0;
    bool selected_ = false;
};

}  // namespace vortane::sim
