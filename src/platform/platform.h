#pragma once
// The one boundary between the program and the machine it runs on.
//
// It exists so that the simulated panel and the tests can stand in for the host: the program
// reaches the console, the clocks, its one large allocation and the panel hardware (processor
// mode, interrupts, I/O ports, physical memory, model-specific registers) only through this
// interface. Files are not part of it; they go through base/file.h on every platform.
//
// The interface is kept minimal: conveniences (formatted output, MSR read-modify-writes, the
// GPIO20 line) are built on top of it in the program, never added here.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/console.h"
#include "base/phys_address.h"

namespace vortane {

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

    // ---- Processor --------------------------------------------------------------------------
    virtual bool protected_mode() = 0;  // CR0.PE
    virtual bool interrupts_enabled() = 0;
    virtual void disable_interrupts() = 0;  // CLI
    virtual void enable_interrupts() = 0;   // STI
    // The short trip through protected mode that leaves GS with a 4 GB limit. The caller has
    // masked interrupts and the NMI around it.
    virtual void load_flat_segment() = 0;

    // ---- I/O ports --------------------------------------------------------------------------
    virtual std::uint8_t port_in8(std::uint16_t port) = 0;
    virtual void port_out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint16_t port_in16(std::uint16_t port) = 0;
    virtual void port_out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint32_t port_in32(std::uint16_t port) = 0;
    virtual void port_out32(std::uint16_t port, std::uint32_t value) = 0;

    // ---- Physical memory at 32-bit addresses ------------------------------------------------
    virtual std::uint8_t phys_read8(PhysAddress address) = 0;
    virtual void phys_write8(PhysAddress address, std::uint8_t value) = 0;

    // ---- Model-specific registers, 64 bits --------------------------------------------------
    virtual std::uint64_t rdmsr(std::uint32_t msr) = 0;
    virtual void wrmsr(std::uint32_t msr, std::uint64_t value) = 0;
    // The system error number of the first MSR read or write that failed since the last call,
    // 0 when none did; the call forgets it. A failed read returns 0, a failed write changes
    // nothing. Only a platform that reaches the MSRs through a system (Linux's msr driver,
    // which refuses without its module, under lockdown or with msr.allow_writes=off) fails.
    virtual int take_msr_failure() { return 0; }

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
