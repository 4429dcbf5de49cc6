#pragma once
// The hardware of a machine that is not a panel, as the program sees it there: the processor
// reports protected mode (it does run in it), so device mode ends as on any PC; physical memory
// and ports read all ones and writes go nowhere; MSRs read 0. The interrupt flag is only
// remembered. The host and Windows platforms stand on it and add the console, the clocks and
// the allocation.

#include <cstdint>

#include "platform/platform.h"

namespace vortane {

class NoHardwarePlatform : public Platform {
public:
    bool protected_mode() override { return true; }
    bool interrupts_enabled() override { return interrupts_; }
    void disable_interrupts() override { interrupts_ = false; }
    void enable_interrupts() override { interrupts_ = true; }
    void load_flat_segment() override {}

    std::uint8_t port_in8(std::uint16_t) override { return 0xFF; }
    void port_out8(std::uint16_t, std::uint8_t) override {}
    std::uint16_t port_in16(std::uint16_t) override { return 0xFFFF; }
    void port_out16(std::uint16_t, std::uint16_t) override {}
    std::uint32_t port_in32(std::uint16_t) override { return 0xFFFFFFFF; }
    void port_out32(std::uint16_t, std::uint32_t) override {}

    std::uint8_t phys_read8(PhysAddress) override { return 0xFF; }
    void phys_write8(PhysAddress, std::uint8_t) override {}

    std::uint64_t rdmsr(std::uint32_t) override { return 0; }
    void wrmsr(std::uint32_t, std::uint64_t) override {}

private:
    bool interrupts_ = true;
};

}  // namespace vortane
