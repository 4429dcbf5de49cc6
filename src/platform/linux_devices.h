#pragma once
// The device layer of the Linux panel platform: the mechanism under its policy.
//
// LinuxPanelPlatform (linux_panel_platform.h) decides what may be touched; a PanelDevices
// reaches it. The ordinary one works on files under a device root (linux_file_devices.h);
// tests put the simulated panel behind this interface instead, so that every bus cycle the
// platform lets through can be compared with a run on the simulated panel itself.
//
// Two phases. First only reads, for the guards: cpuinfo, the PCI functions, one MSR. Then,
// once the guards have passed, open_for_writing() takes the run's lock and opens everything
// the run writes, all or nothing. Memory and port accesses come only after that, and only
// inside what was opened (the platform has checked them against its allowlists already).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/phys_address.h"
#include "platform/linux_port_access.h"

namespace vortane {

struct PciFunction {
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
};

struct MemoryWindow {
    PhysAddress base;
    std::uint32_t size;
    bool writable;
};

class PanelDevices {
public:
    virtual ~PanelDevices() = default;

    // ---- Read-only, for the guards. On false, problem() names what is missing. ----------------
    virtual bool read_cpuinfo(std::string& text) = 0;
    virtual bool read_pci_functions(std::vector<PciFunction>& functions) = 0;
    // The start of BAR1's range of the function at this index of read_pci_functions().
    virtual bool read_pci_bar1(std::size_t index, std::uint64_t& start) = 0;
    // On false errno holds the system's error as well.
    virtual bool read_msr(std::uint32_t msr, std::uint64_t& value) = 0;

    // ---- After the guards ---------------------------------------------------------------------
    // Takes the lock of the run and opens the MSR device for writing, the memory windows and
    // the port ranges; also locks the process in memory. On false nothing stays open and
    // problem() says what failed.
    virtual bool open_for_writing(const std::vector<MemoryWindow>& windows, const std::vector<PortRange>& ports) = 0;
    // On false errno holds the system's error as well.
    virtual bool write_msr(std::uint32_t msr, std::uint64_t value) = 0;
    virtual std::uint8_t read_memory(PhysAddress address) = 0;
    virtual void write_memory(PhysAddress address, std::uint8_t value) = 0;
    virtual std::uint32_t port_in(std::uint16_t port, int width_bytes) = 0;
    virtual void port_out(std::uint16_t port, std::uint32_t value, int width_bytes) = 0;
    // One byte of the CMOS at its CMOS address (0..127). False when it could not be written.
    virtual bool write_cmos(std::uint8_t address, std::uint8_t value) = 0;
    // Around each program or erase operation: on = run undisturbed (real-time scheduling, best
    // effort), off = back to ordinary scheduling.
    virtual void hold_processor(bool on) = 0;
    // Writes out the file systems' unwritten data, then restarts the machine. Returns only
    // when the restart was refused.
    virtual void reboot() = 0;

    // The last failure as one line for the user (no final newline).
    virtual const std::string& problem() const = 0;
};

}  // namespace vortane
