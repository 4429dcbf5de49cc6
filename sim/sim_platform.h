#pragma once
// The simulated panel: a TK310/410 or TKC310 whose hardware behaves like the panel's, as far
// as the program reaches it. Console, clocks and allocation are the host's (HostPlatform);
// the hardware methods are emulated here:
//
// - memory map: the system BIOS area 0xF0000-0xFFFFF (0x00 with the maker's signature and the
//   PC type letter laid in); the chip's memory window at 2^32 - size and its register window
//   4 MB below (lock register of the block at offset o at + o + 2); the JEDEC ID registers at
//   0xFFBC0000/1. Other addresses read 0xFF and ignore writes. A window write is dropped
//   while MSR 0x1808 bit 58 (ROM write protection) is set.
// - processor: CR0.PE, the interrupt flag, the flat segment (load_flat_segment).
// - MSRs 0x1808 and 0x51400015 (64 bits; every write is recorded).
// - ports: keyboard controller 0x60/0x64 (A20 through the output port), CMOS 0x70/0x71
//   (bit 7 of the index masks the NMI; 128 bytes, 0x55 at power-on), system control 0x92
//   (bit 0 requests a reset), virtual registers 0xAC1C/0xAC1E (0xFC53 unlocks the next
//   index; register 0x0202 is the panel register), GPIO output value 0x6180 and output
//   enable 0x6184 for lines 16-31 (set in the low half, clear in the high half of a write).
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
#include "platform/host_platform.h"
#include "sim_config.h"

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

    std::uint8_t phys_read8(std::uint32_t address) override;
    void phys_write8(std::uint32_t address, std::uint8_t value) override;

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
    const std::vector<std::string>& faults() const { return faults_; }
    const std::uint8_t* cmos() const { return cmos_; }
    bool a20() const { return a20_; }
    bool flat_addressing() const { return flat_; }
    bool nmi_masked() const;
    bool reset_requested() const { return reset_requested_; }
    std::uint64_t msr_value(std::uint32_t msr) const;
    // Every WRMSR, in order: the MSR and the 64-bit value.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& msr_writes() const { return msr_writes_; }
    std::uint32_t gpio_output_value() const { return gpio_value_; }
    std::uint32_t gpio_output_enable() const { return gpio_enable_; }

private:
    enum class PortWidth : std::uint8_t { Byte, Word, Dword };
    // True when the port has a device and is used with its width; records the fault if not.
    bool port_ok(std::uint16_t port, PortWidth width);
    // True when a physical access above 1 MB may be made now; records the fault if not.
    bool memory_reachable(std::uint32_t address, const char* access);
    std::uint32_t boot_location() const;
    std::uint32_t window() const;
    std::uint32_t register_window() const;
    // The block whose lock register lies at the address, or -1.
    long lock_register_block(std::uint32_t address) const;
    void kbc_write(std::uint16_t port, std::uint8_t value);

    // ChipEnvironment
    bool write_protect_released() override;
    bool processor_interrupts_enabled() override { return interrupts_enabled(); }
    void record_fault(const std::string& text) override;

    SimConfig config_;
    std::unique_ptr<ChipModel> chip_;
    std::vector<std::uint8_t> bios_area_;
    std::uint8_t jedec_manufacturer_;
    std::uint8_t jedec_device_;

    std::uint64_t msr_rom_config_;
    std::uint64_t msr_ball_options_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> msr_writes_;

    bool a20_ = false;
    bool flat_ = false;
    std::uint8_t kbc_busy_reads_ = 0;  // status reads that still show the input buffer full
    bool kbc_output_port_next_ = false;

    std::uint8_t cmos_index_ = 0;
    std::uint8_t cmos_[128];
    std::uint8_t system_control_ = 0;
    bool reset_requested_ = false;

    bool vr_unlocked_ = false;
    std::uint16_t vr_index_ = 0;
    bool vr_selected_ = false;

    std::uint32_t gpio_value_ = 0;
    std::uint32_t gpio_enable_ = 0;

    std::vector<std::string> faults_;
    std::size_t faults_dropped_ = 0;
    int hold_depth_ = 0;
    std::uint32_t skipped_ms_ = 0;
};

// The chip model for a kind, with its array at power-on.
[[nodiscard]] std::unique_ptr<ChipModel> make_chip_model(ChipKind kind, std::vector<std::uint8_t> contents,
                                                         ChipEnvironment& environment,
                                                         const InjectedFailures& failures);

}  // namespace vortane::sim
