#pragma once
// A platform that reaches the panel's hardware the way a DOS program in real mode does: I/O
// ports, MSRs, the processor's mode and interrupt flag, a short trip through protected mode
// for flat addressing, physical memory through the flat segment. Its hardware operations are
// the port and MSR sequences of the panel's chipset, written here once; a platform of this
// kind says only how its bus is reached (the host's stand-in: not at all; the simulated panel:
// through its device models).
//
// The bus is public so that the simulated panel and the tests can drive and watch it; the
// program holds a Platform and never sees it.

#include <cstdint>

#include "platform/platform.h"

namespace vortane {

class PortLevelPlatform : public Platform {
public:
    // ---- The hardware operations, as bus sequences ------------------------------------------
    // enable_a20, then (when A20 is open) enable_flat_addressing.
    PhysicalAddressing prepare_physical_addressing() override;
    void hold_interrupts() override { disable_interrupts(); }     // CLI
    void release_interrupts() override { enable_interrupts(); }  // STI
    // 65536 byte reads from the area's first address on.
    void read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) override;
    // The unlock word and the register's index to port 0xAC1C, then a read of port 0xAC1E,
    // all 16 bits wide.
    std::uint16_t read_panel_register() override;
    // RDMSR / WRMSR of 0x51400015 (the write with 0 in the high half).
    MsrOutcome read_ball_options(std::uint32_t& value) override;
    MsrOutcome write_ball_options(std::uint32_t value) override;
    // RDMSR 0x1808, then WRMSR 0x1808 with the property byte changed.
    MsrOutcome set_rom_write_protection(bool protect) override;
    // 32-bit writes: the enable mask to port 0x6184, then the set or clear mask to 0x6180.
    void drive_gpio20(bool high) override;
    // For each location from 0x40 to 0x7E in rising order: the location to port 0x70 (bit 7,
    // the NMI mask, clear), then 0 to port 0x71.
    void clear_cmos() override;
    // The byte 1 (fast reset) to the system control port 0x92.
    void reset() override;

    // The two steps of prepare_physical_addressing.
    // ProtectedMode (touching neither the interrupt flag nor a port) or, with interrupts
    // disabled meanwhile and enabled at the end: the command 0xD1 to port 0x64 and 0xDF to port
    // 0x60, each after the controller is ready (ControllerTimedOut when it never is); whether
    // it took the data byte is not looked at, and A20 is not read back.
    [[nodiscard]] PhysicalAddressing enable_a20();
    // True when port 0x64 bit 1 reads 0 within 65536 reads.
    [[nodiscard]] bool kbc_wait_ready();
    // Interrupts and the NMI (bit 7 of port 0x70) masked around load_flat_segment(); both
    // back as they were afterwards, the index's other bits as read then.
    void enable_flat_addressing();

    // ---- The bus ----------------------------------------------------------------------------
    virtual bool protected_mode() = 0;  // CR0.PE
    virtual bool interrupts_enabled() = 0;
    virtual void disable_interrupts() = 0;  // CLI
    virtual void enable_interrupts() = 0;   // STI
    // The short trip through protected mode that leaves GS with a 4 GB limit. The caller has
    // masked interrupts and the NMI around it.
    virtual void load_flat_segment() = 0;
    virtual std::uint8_t port_in8(std::uint16_t port) = 0;
    virtual void port_out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint16_t port_in16(std::uint16_t port) = 0;
    virtual void port_out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint32_t port_in32(std::uint16_t port) = 0;
    virtual void port_out32(std::uint16_t port, std::uint32_t value) = 0;
    // 64 bits; the instructions do not fail.
    virtual std::uint64_t rdmsr(std::uint32_t msr) = 0;
    virtual void wrmsr(std::uint32_t msr, std::uint64_t value) = 0;
};

}  // namespace vortane
