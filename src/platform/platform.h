#pragma once
// The one boundary between the program and the machine it runs on.
//
// It exists so that the simulated panel and the tests can stand in for the host: the program
// reaches the console, the clocks, its one large allocation and the panel hardware only
// through this interface. Files are not part of it; they go through base/file.h on every
// platform.
//
// The hardware is offered as what the program means (lift the ROM write protection, drive
// GPIO20, clear the CMOS, reset), never as the registers that do it: each platform says how.
// The DOS-style ones (the host's stand-in, the simulated panel) do it with the panel's port
// and MSR sequences (port_level_platform.h), the Linux panel platform with the kernel's
// devices, Windows with nothing. Only the chip command cycles go to the hardware as they are,
// through the physical memory window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/console.h"
#include "base/phys_address.h"
#include "platform/msr_outcome.h"

namespace vortane {

// Whether physical memory at 32-bit addresses could be made reachable.
enum class PhysicalAddressing : std::uint8_t {
    Ready,
    ProtectedMode,       // the processor runs in protected mode already: nothing was done
    ControllerTimedOut,  // the keyboard controller did not take the A20 command
};

class Platform : public ConsoleDevice {
public:

    // ---- Console ----------------------------------------------------------------------------
    // write_out, flush_out, write_err, key_waiting, read_key, input_is_terminal,
    // output_is_terminal, clock_ms and sleep_ms: see ConsoleDevice.

    // ---- Clocks -----------------------------------------------------------------------------
    // Calendar time, seconds since the epoch (UTC), for the date of a new image file.
    virtual std::time_t utc_time() = 0;

    // ---- Memory -----------------------------------------------------------------------------
    // The run's one large allocation (the update's file buffer). nullptr when it cannot be had.
    // A size of 0 succeeds (returns a non-null pointer).
    virtual std::uint8_t* allocate_block(std::size_t size) = 0;
    virtual void free_block(std::uint8_t* block) = 0;

    // ---- Physical addressing ----------------------------------------------------------------
    // Once per device-mode run, before any physical access above 1 MB: A20 opened and all
    // 4 GB made addressable for the rest of the run.
    [[nodiscard]] virtual PhysicalAddressing prepare_physical_addressing() = 0;

    // ---- Physical memory at 32-bit addresses: the flash's windows and ID registers ----------
    virtual std::uint8_t phys_read8(PhysAddress address) = 0;
    virtual void phys_write8(PhysAddress address, std::uint8_t value) = 0;

    // ---- Interrupts -------------------------------------------------------------------------
    // Held around a chip's command sequence and its wait, so that nothing runs in between
    // (InterruptsOff below); a hold is released before the next one begins.
    virtual void hold_interrupts() = 0;
    virtual void release_interrupts() = 0;

    // ---- The panel --------------------------------------------------------------------------
    // The system BIOS area (its last 64 KB below 1 MB), where the maker's signature and the
    // PC type letter are.
    static constexpr std::size_t SYSTEM_BIOS_SIZE = 0x10000;
    virtual void read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) = 0;
    // The panel register of the system-management software (bits 5:3 the flat-panel resolution).
    [[nodiscard]] virtual std::uint16_t read_panel_register() = 0;

    // The companion chip's ball options, low 32 bits (bits 3:2 the primary boot location,
    // bit 4 set while the pin is not GPIO20). A write puts 0 in the high half. A read that
    // failed gives 0; a failed write changes nothing.
    [[nodiscard]] virtual MsrOutcome read_ball_options(std::uint32_t& value) = 0;
    [[nodiscard]] virtual MsrOutcome write_ball_options(std::uint32_t value) = 0;

    // The processor's write protection of the ROM region at the top of the address space,
    // where the flash is mapped. Lifting it clears the region's protection and cache bits,
    // setting it sets the protection bit alone; every other bit stays as read.
    [[nodiscard]] virtual MsrOutcome set_rom_write_protection(bool protect) = 0;
    // The flash's write-protect line: high lets the chip be written. The output is enabled
    // either way, and the other lines of its bank are left as they are.
    virtual void drive_gpio20(bool high) = 0;

    // The end steps: the CMOS settings cleared (the clock's locations below them and the
    // last location are left as they are); the machine restarted.
    virtual void clear_cmos() = 0;
    virtual void reset() = 0;

    // ---- Termination requests ---------------------------------------------------------------
    // While held, an interrupt, termination or stop request from outside (on the host every
    // signal that ends or stops the process from outside) is kept back; releasing the last
    // hold lets a kept-back request take effect.
    // The program holds it from the unlock to the relock of a write and while it fills a new
    // image file, so that a request never leaves the flash unlocked or a file half-written.
    virtual void hold_termination() {}
    virtual void release_termination() {}
    // While held: the exit code (128 + n after signal n) of a kept-back request that will end
    // the process when the last hold is released, or 0 when none will.
    [[nodiscard]] virtual int pending_termination() { return 0; }
};

// Interrupts held for the lifetime of the guard (a chip command sequence and its wait), so
// that no path out of the span can leave them held.
class InterruptsOff {
public:
    explicit InterruptsOff(Platform& platform) : platform_(platform) { platform_.hold_interrupts(); }
    ~InterruptsOff() { platform_.release_interrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    Platform& platform_;
};

// Holds termination requests back for the lifetime of the guard.
class TerminationHold {
public:
    explicit TerminationHold(Platform& platform) : platform_(platform) { platform_.hold_termination(); }
    ~TerminationHold() { platform_.release_termination(); }
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;

private:
    Platform& platform_;
};

}  // namespace vortane
