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
// On the panel the hardware operations are kept like this:
// - physical addressing: the kernel has given it (A20 open, all 4 GB addressable); ready once
//   the guards have passed, the processor counting as protected where they have not;
// - interrupts held: the process is locked in memory, its windows touched in advance, and it
//   runs SCHED_FIFO from the hold to the release (around each program or erase operation);
// - the system BIOS area and the flash's windows: dev/mem, mapped;
// - the panel register: the virtual registers' ports, 16 bits wide;
// - the ball options and the ROM write protection: the msr device. A read or write the kernel
//   refuses is the operation's outcome, with the system's error; the protection's write is
//   never built from a read that failed, and after a failed read of the ball options they are
//   not written until a read succeeds;
// - GPIO20: the high bank of the CS5536's GPIO registers (its BAR1), each write in the form of
//   CS5536 erratum #36;
// - the CMOS clear: the bytes of its locations through the rtc-cmos nvmem file (or dev/nvram
//   where there is none);
// - the reset: the system's orderly reboot, sync() and reboot(2) where that is refused.
// The keyboard controller, the RTC index port and the reset ports stay the kernel's: no
// operation touches them, and they are never granted to the process at all.
//
// Allowlist of the physical memory window: reads inside the BIOS area (read-only) and the
// flash window 0xFFA00000 to the top, writes inside the flash window only. Everything else is
// refused and recorded, and never reaches the hardware.

#include <array>
#include <cstdint>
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

    PhysicalAddressing prepare_physical_addressing() override;
    std::uint8_t phys_read8(PhysAddress address) override;
    void phys_write8(PhysAddress address, std::uint8_t value) override;
    void hold_interrupts() override;
    void release_interrupts() override;
    void read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) override;
    std::uint16_t read_panel_register() override;
    MsrOutcome read_ball_options(std::uint32_t& value) override;
    MsrOutcome write_ball_options(std::uint32_t value) override;
    MsrOutcome set_rom_write_protection(bool protect) override;
    void drive_gpio20(bool high) override;
    void clear_cmos() override;
    void reset() override;

    // Runs the guards and opens the devices the first time; true when this is the panel.
    bool on_panel();
    // Each refused access, in order (the first MAX_REFUSALS_KEPT of them).
    const std::vector<std::string>& refusals() const { return refusals_; }
    std::size_t refusal_count() const { return refusal_count_; }
    static constexpr std::size_t MAX_REFUSALS_KEPT = 64;

    static constexpr PhysAddress FLASH_WINDOW{0xFFA00000};
    static constexpr std::uint32_t FLASH_WINDOW_SIZE = 0x600000;  // to the top of the 4 GB

private:
    enum class State : std::uint8_t { Unchecked, Panel, Refused };
    bool guards_pass();
    bool say(const std::string& line);
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The MSR access failed: its outcome, with errno set to the system's error (EIO when the
    // device gave none).
    static MsrOutcome msr_failed(MsrFault fault, std::uint32_t msr, int error);

    Platform& host_;
    PanelDevices& devices_;
    State state_ = State::Unchecked;
    std::uint16_t gpio_base_ = 0;  // the CS5536's GPIO registers (BAR1); 0 when it has none usable
    bool cmos_failure_told_ = false;
    bool ball_options_unread_ = false;  // their last read failed: they are not written
    std::vector<std::string> refusals_;
    std::size_t refusal_count_ = 0;
};

}  // namespace vortane
