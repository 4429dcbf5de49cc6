#pragma once
// The simulated panel: a TK310/410 or TKC310 whose hardware behaves like the panel's, as far
// as the program reaches it. Console, clocks and allocation are the host's (HostPlatform);
// the hardware is emulated by one model per device, which this class wires to the bus of the
// DOS-style platform (port_level_platform.h), whose port and MSR sequences the program's
// hardware operations are:
//
// - physical memory: memory_map.h (the BIOS area, the chip's windows, the JEDEC registers);
// - processor: CR0.PE, the interrupt flag, the flat segment (load_flat_segment), here;
// - MSRs 0x1808 and 0x51400015: msr_model.h;
// - ports: keyboard controller 0x60/0x64 (keyboard_controller_model.h), CMOS 0x70/0x71
//   (cmos_model.h), system control 0x92 (system_control_model.h), virtual registers
//   0xAC1C/0xAC1E (virtual_register_model.h), GPIO 0x6180/0x6184 (gpio_model.h);
// - the flash chip: chip_model.h and the chip models.
//
// Misuse is recorded in faults(), never hidden and never fatal: physical memory above 1 MB
// before A20 and the flat segment, a port of the wrong width or with no device, an unknown
// MSR, the flat segment loaded with interrupts or the NMI unmasked, a virtual register
// selected without the unlock, and the chip models' own (program or erase with interrupts
// enabled or while protected).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip_model.h"
#include "cmos_model.h"
#include "fault_log.h"
#include "gpio_model.h"
#include "keyboard_controller_model.h"
#include "make_chip_model.h"
#include "memory_map.h"
#include "msr_model.h"
#include "platform/host_platform.h"
#include "sim_config.h"
#include "system_control_model.h"
#include "virtual_register_model.h"

namespace vortane::sim {

class SimPlatform : public HostPlatform, private ChipEnvironment {
public:
    // contents: the chip's array at power-on (geometry_of(config.chip).size bytes, or fewer:
    // the rest reads erased).
    SimPlatform(const SimConfig& config, std::vector<std::uint8_t> contents);
    ~SimPlatform() override;

    std::uint8_t* allocate_block(std::size_t size) override;

    // The panel's clock is the host's plus the time its sleeps skipped: a pause (the beeps)
    // passes at once, as nothing on the simulated panel runs meanwhile.
    std::uint32_t clock_ms() override { return HostPlatform::clock_ms() + skipped_ms_; }
    void sleep_ms(std::uint32_t milliseconds) override { skipped_ms_ += milliseconds; }

    bool protected_mode() override { return config_.protected_mode; }
    void load_flat_segment() override;

    std::uint8_t port_in8(std::uint16_t port) override;
    void port_out8(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t port_in16(std::uint16_t port) override;
    void port_out16(std::uint16_t port, std::uint16_t value) override;
    std::uint32_t port_in32(std::uint16_t port) override;
    void port_out32(std::uint16_t port, std::uint32_t value) override;

    std::uint8_t phys_read8(PhysAddress address) override;
    void phys_write8(PhysAddress address, std::uint8_t value) override;

    std::uint64_t rdmsr(std::uint32_t msr) override;
    void wrmsr(std::uint32_t msr, std::uint64_t value) override;

    // The final hardware state as JSON, with the program's exit code.
    [[nodiscard]] std::string report(int exit_code);

    // A panel's flash and registers outlast the process that programs them. When a
    // termination request kept back through an update or erase is about to end the process
    // (at the last release of the hold), this is called first with the signal's number, so
    // that the simulator can write the flash file and the report as they stand.
    std::function<void(int signal_number)> before_termination;
    // Called at the last release of a hold when no request is waiting: the region has just
    // been relocked, so the flash file can be brought up to date, and a request that comes
    // later (during the end steps, say) no longer loses what was written.
    std::function<void()> after_hold;
    void hold_termination() override;
    void release_termination() override;

    const ChipModel& chip() const { return *chip_; }
    const std::vector<std::string>& faults() const { return faults_.records(); }
    std::size_t faults_dropped() const { return faults_.dropped(); }
    const std::uint8_t* cmos() const { return cmos_.bytes(); }
    bool a20() const { return keyboard_controller_.a20(); }
    bool flat_addressing() const { return flat_; }
    bool nmi_masked() const { return cmos_.nmi_masked(); }
    bool reset_requested() const { return system_control_.reset_requested(); }
    std::uint64_t msr_value(std::uint32_t msr) const { return msrs_.value(msr); }
    // Every WRMSR, in order: the MSR and the 64-bit value.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& msr_writes() const { return msrs_.writes(); }
    std::uint32_t gpio_output_value() const { return gpio_.output_value(); }
    std::uint32_t gpio_output_enable() const { return gpio_.output_enable(); }
    // Physical reads and writes that reached the chip (memory_map.h).
    std::uint64_t bus_reads() const { return memory_.bus_reads(); }
    std::uint64_t bus_writes() const { return memory_.bus_writes(); }

private:
    enum class PortWidth : std::uint8_t { Byte, Word, Dword };
    // True when the port has a device and is used with its width; records the fault if not.
    bool port_ok(std::uint16_t port, PortWidth width);
    // True when a physical access above 1 MB may be made now; records the fault if not.
    bool memory_reachable(std::uint32_t address, const char* access);

    // ChipEnvironment
    bool write_protect_released() override { return gpio_.write_protect_released(); }
    bool processor_interrupts_enabled() override { return interrupts_enabled(); }
    void record_fault(const std::string& text) override { faults_.record(text); }

    SimConfig config_;
    FaultLog faults_;
    MsrModel msrs_;
    std::unique_ptr<ChipModel> chip_;
    MemoryMap memory_;
    KeyboardControllerModel keyboard_controller_;
    CmosModel cmos_;
    SystemControlModel system_control_;
    VirtualRegisterModel virtual_registers_;
    GpioModel gpio_;

    bool flat_ = false;
    int hold_depth_ = 0;
    std::uint32_t skipped_ms_ = 0;
};

}  // namespace vortane::sim
