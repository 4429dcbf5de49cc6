#pragma once
// The hardware of a machine that is not a panel and has no way to one (Windows): nothing is
// reached. The processor counts as being in protected mode, so device mode ends as on any PC;
// physical memory and the system BIOS area read all ones, the panel register too, the ball
// options read 0, and every change (write protection, GPIO20, CMOS, reset) goes nowhere.
// Windows stands on it and adds the console, the clocks and the allocation.

#include <cstdint>

#include "platform/platform.h"

namespace vortane {

class NoHardwarePlatform : public Platform {
public:
    PhysicalAddressing prepare_physical_addressing() override { return PhysicalAddressing::ProtectedMode; }
    std::uint8_t phys_read8(PhysAddress) override { return 0xFF; }
    void phys_write8(PhysAddress, std::uint8_t) override {}
    void hold_interrupts() override {}
    void release_interrupts() override {}
    void read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) override { area.fill(0xFF); }
    std::uint16_t read_panel_register() override { return 0xFFFF; }
    MsrOutcome read_ball_options(std::uint32_t& value) override {
        value = 0;
        return {};
    }
    MsrOutcome write_ball_options(std::uint32_t) override { return {}; }
    MsrOutcome set_rom_write_protection(bool) override { return {}; }
    void drive_gpio20(bool) override {}
    void clear_cmos() override {}
    void reset() override {}
};

}  // namespace vortane
