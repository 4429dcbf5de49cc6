#pragma once
// The simulated panel behind the Linux panel platform's device layer: cpuinfo, PCI functions
// and the CS5536's identity MSR as the panel has them, and every memory, port and MSR access
// forwarded to the simulated panel unchanged. What the kernel has given a process on the
// panel before it starts (A20 open, all 4 GB addressable) is given to the simulated panel
// when the devices are opened, through its own keyboard controller and flat segment.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux_devices.h"
#include "sim_platform.h"

namespace vortane::testing {

class SimDevices : public PanelDevices {
public:
    explicit SimDevices(sim::SimPlatform& panel) : panel_(panel) {}

    bool read_cpuinfo(std::string& text) override {
        text = "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 5\nmodel\t\t: 10\n"
               "flags\t\t: fpu de pse tsc msr cx8 sep pge cmov clflush mmx mmxext 3dnowext 3dnow\n\n";
        return true;
    }
    bool read_pci_functions(std::vector<PciFunction>& functions) override {
        functions = {{0x1022, 0x2080}, {0x1022, 0x2090}};
        return true;
    }
    bool read_pci_bar1(std::size_t index, std::uint64_t& start) override {
        start = index == 1 ? GPIO_BASE : 0;
        return true;
    }
    bool read_msr(std::uint32_t msr, std::uint64_t& value) override {
        // The simulated panel has no model of the identity register; the CS5536's reads so.
        value = msr == IDENTITY_MSR ? IDENTITY : panel_.rdmsr(msr);
        return true;
    }

    bool open_for_writing(const std::vector<MemoryWindow>&, const std::vector<PortRange>&) override {
        panel_.disable_interrupts();
        kbc_write(KBC_COMMAND, KBC_WRITE_OUTPUT_PORT);
        kbc_write(KBC_DATA, KBC_A20_ON);
        const std::uint8_t index = panel_.port_in8(CMOS_INDEX);
        panel_.port_out8(CMOS_INDEX, static_cast<std::uint8_t>(index | NMI_MASK));
        panel_.load_flat_segment();
        panel_.port_out8(CMOS_INDEX, index);
        panel_.enable_interrupts();
        return true;
    }
    bool write_msr(std::uint32_t msr, std::uint64_t value) override {
        panel_.wrmsr(msr, value);
        return true;
    }
    std::uint8_t read_memory(PhysAddress address) override { return panel_.phys_read8(address); }
    void write_memory(PhysAddress address, std::uint8_t value) override { panel_.phys_write8(address, value); }
    std::uint32_t port_in(std::uint16_t port, int width_bytes) override {
        switch (width_bytes) {
        case 1: return panel_.port_in8(port);
        case 2: return panel_.port_in16(port);
        default: return panel_.port_in32(port);
        }
    }
    void port_out(std::uint16_t port, std::uint32_t value, int width_bytes) override {
        switch (width_bytes) {
        case 1: panel_.port_out8(port, static_cast<std::uint8_t>(value)); return;
        case 2: panel_.port_out16(port, static_cast<std::uint16_t>(value)); return;
        default: panel_.port_out32(port, value); return;
        }
    }
    bool write_cmos(std::uint8_t address, std::uint8_t value) override {
        panel_.port_out8(CMOS_INDEX, address);
        panel_.port_out8(CMOS_DATA, value);
        return true;
    }
    void hold_processor(bool on) override {
        if (on) {
            panel_.disable_interrupts();
        } else {
            panel_.enable_interrupts();
        }
    }
    void reboot() override { panel_.port_out8(SYSTEM_CONTROL, FAST_RESET); }
    const std::string& problem() const override { return problem_; }

private:
    static constexpr std::uint64_t GPIO_BASE = 0x6100;
    static constexpr std::uint32_t IDENTITY_MSR = 0x51400000;
    static constexpr std::uint64_t IDENTITY = 0x5DF5A3;
    static constexpr std::uint16_t KBC_DATA = 0x60;
    static constexpr std::uint16_t KBC_COMMAND = 0x64;
    static constexpr std::uint8_t KBC_WRITE_OUTPUT_PORT = 0xD1;
    static constexpr std::uint8_t KBC_A20_ON = 0xDF;
    static constexpr std::uint16_t CMOS_INDEX = 0x70;
    static constexpr std::uint16_t CMOS_DATA = 0x71;
    static constexpr std::uint8_t NMI_MASK = 0x80;
    static constexpr std::uint16_t SYSTEM_CONTROL = 0x92;
    static constexpr std::uint8_t FAST_RESET = 0x01;

    void kbc_write(std::uint16_t port, std::uint8_t value) {
        for (int reads = 0; reads < 65536 && (panel_.port_in8(KBC_COMMAND) & 0x02) != 0; ++reads) {
        }
        panel_.port_out8(port, value);
    }

    sim::SimPlatform& panel_;
    std::string problem_;
};

}  // namespace vortane::testing
