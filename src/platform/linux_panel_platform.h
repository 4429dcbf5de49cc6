#pragma once
// The panel under a running Linux: the same program, run as root on a TK310/410 or TKC310
// booted from a Linux stick, reaches the panel's hardware through the kernel's devices.
//
// Console, clocks, allocation and termination requests are the given host platform's. The
// hardware methods first run the guards (linux_guards.h), once, at the first hardware access
// of the run (an image-file run never gets there): the Geode LX in cpuinfo, the host bridge
// and the CS5536 among the PCI functions, the CS5536's identity MSR. Then the device layer
// opens for writing what the run needs. Until all of that has succeeded, and for good when
// it fails, the hardware is the host platform's stand-in: the processor counts as protected,
// memory and ports read all ones, writes go nowhere, MSRs read 0. A device that is missing or
// refused is named in one line on standard error.
//
// On the panel the program's hardware contracts are kept like this:
// - protected mode: the guards' verdict (not protected on the panel);
// - A20, flat addressing, the NMI mask: the kernel has given the first two and owns the
//   keyboard controller and the RTC index port; the program's writes to ports 0x60, 0x64 and
//   0x70 are not sent, the controller reads ready and the index reads back what was written;
// - interrupts off/on: the process is locked in memory, its windows touched in advance, and
//   it runs SCHED_FIFO from "off" to "on" (around each program or erase operation);
// - the CMOS (index 0x70, data 0x71): bytes 0x40 to 0x7E written through the rtc-cmos nvmem
//   file (or dev/nvram where there is none);
// - the reset (byte 1 to port 0x92): the system's orderly reboot, sync() and reboot(2) where
//   that is refused, never a port write;
// - MSRs: a read or write the kernel refuses is kept for take_msr_failure(); a read that
//   failed returns 0 and its MSR is not written again until a read succeeds.
//
// Allowlists: MSR reads of 0x1808, 0x51400015 (and the guard's identity MSR), writes of
// 0x1808 and 0x51400015 only; memory only inside the BIOS area (read-only) and the flash
// window 0xFFA00000 to the top; ports only the panel's virtual registers 0xAC1C-0xAC1F and
// the high bank's GPIO output value and output enable registers (32-bit, at the CS5536's
// BAR1 + 0x80 and + 0x84). Everything else is refused and recorded, and never reaches the
// hardware; the reset ports (0x92, 0xCF9, 0x64) are never granted to the process at all.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/linux_devices.h"
#include "platform/platform.h"

namespace vortane {

class LinuxPanelPlatform : public Platform {
public:
    LinuxPanelPlatform(Platform& host, PanelDevices& devices) : host_(host), devices_(devices) {}

    void write_out(const char* data, std::size_t size) override { host_.write_out(data, size); }
    void flush_out() override { host_.flush_out(); }
    void flush_progress() override { host_.flush_progress(); }
    void write_err(const char* data, std::size_t size) override { host_.write_err(data, size); }
    bool key_waiting() override { return host_.key_waiting(); }
    int read_key() override { return host_.read_key(); }
    bool input_is_terminal() override { return host_.input_is_terminal(); }
    bool output_is_terminal() override { return host_.output_is_terminal(); }
    std::uint32_t clock_ms() override { return host_.clock_ms(); }
    void sleep_ms(std::uint32_t milliseconds) override { host_.sleep_ms(milliseconds); }
    std::time_t utc_time() override { return host_.utc_time(); }
    std::uint8_t* allocate_block(std::size_t size) override { return host_.allocate_block(size); }
    void free_block(std::uint8_t* block) override { host_.free_block(block); }
    void hold_termination() override { host_.hold_termination(); }
    void release_termination() override { host_.release_termination(); }
    [[nodiscard]] int pending_termination() override { return host_.pending_termination(); }

    bool protected_mode() override { return !on_panel(); }
    bool interrupts_enabled() override { return interrupts_; }
    void disable_interrupts() override;
    void enable_interrupts() override;
    void load_flat_segment() override { (void)on_panel(); }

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
    int take_msr_failure() override;

    // Runs the guards and opens the devices the first time; true when this is the panel.
    bool on_panel();
    // Each refused access, in order (the first MAX_REFUSALS_KEPT of them).
    const std::vector<std::string>& refusals() const { return refusals_; }
    std::size_t refusal_count() const { return refusal_count_; }
    static constexpr std::size_t MAX_REFUSALS_KEPT = 64;

    static constexpr PhysAddress BIOS_AREA{0xF0000};
    static constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;
    static constexpr PhysAddress FLASH_WINDOW{0xFFA00000};
    static constexpr std::uint32_t FLASH_WINDOW_SIZE = 0x600000;  // to the top of the 4 GB

private:
    enum class State : std::uint8_t { Unchecked, Panel, Refused };
    bool guards_pass();
    bool say(const std::string& line);
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The port range is granted (on the panel) for an access of this width.
    bool panel_register(std::uint16_t port, int width_bytes) const;
    bool gpio_register(std::uint16_t port) const;
    std::uint32_t in(std::uint16_t port, int width_bytes);
    void out(std::uint16_t port, std::uint32_t value, int width_bytes);
    void out_system_port(std::uint16_t port, std::uint8_t value);
    void msr_failed(int error);

    Platform& host_;
    PanelDevices& devices_;
    State state_ = State::Unchecked;
    bool interrupts_ = true;
    std::uint16_t gpio_base_ = 0;  // the CS5536's GPIO bank (BAR1); 0 when it has none usable
    std::uint8_t cmos_index_ = 0;
    bool cmos_failure_told_ = false;
    int msr_failure_ = 0;              // the first MSR failure not yet taken
    std::set<std::uint32_t> unread_msrs_;  // MSRs whose last read failed: never written
    std::vector<std::string> refusals_;
    std::size_t refusal_count_ = 0;
};

}  // namespace vortane
