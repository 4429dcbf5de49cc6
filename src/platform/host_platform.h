#pragma once
// The platform of an ordinary PC: console on file descriptors 0 to 2, the system clocks, the
// C library's allocator. It has no panel hardware. Its hardware operations are those of a
// DOS-style platform (port_level_platform.h) over a stand-in bus where nothing answers:
// physical memory and ports read 0xFF and writes go nowhere, MSRs read 0, the interrupt flag
// is only remembered, and the processor reports protected mode (it does run in it). So on a
// PC without panel hardware device mode ends at the PC type (exit 3) or, with the service word
// and -c, at "protected mode is active" (exit 10). The simulated panel puts its device models
// behind the same bus.
//
// The console: on a terminal, standard input is switched to key mode (no line editing, no
// echo) when the first key is looked for, and switched back on every way out of the process:
// the end of the run, exit(), and the terminating signals, which are caught for the purpose.
// An escape sequence (a cursor or function key) is one key; from a pipe or a file every byte
// is a key. At the end of input no key is waiting and a key read gives Enter (13).

#include <string>

#include "platform/port_level_platform.h"

namespace vortane {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that the first file the
// program opens can never become its standard input, output or error (`vortane ... <&-` would
// otherwise read keys from the image file, and `>&-` write messages into a saved file).
void open_standard_descriptors();

class HostPlatform : public PortLevelPlatform {
public:
    HostPlatform();
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    void write_out(const char* data, std::size_t size) override;
    void flush_out() override;
    // On a terminal at once. Into a pipe or a file a figure may wait until PROGRESS_HOLD_MS
    // have passed since standard output was last written: 2,048 figures of an image fill are
    // then a handful of writes instead of 2,048, and a reader of the pipe still sees progress.
    // Whatever waits is written before standard error, before a key wait and at the end.
    void flush_progress() override;
    void write_err(const char* data, std::size_t size) override;
    bool key_waiting() override;
    int read_key() override;
    bool input_is_terminal() override;
    bool output_is_terminal() override;

    std::uint32_t clock_ms() override;
    void sleep_ms(std::uint32_t milliseconds) override;  // sleeps: an error's beeps cost no CPU
    std::time_t utc_time() override;

    std::uint8_t* allocate_block(std::size_t size) override;
    void free_block(std::uint8_t* block) override;

    // The stand-in bus: nothing answers.
    std::uint8_t phys_read8(PhysAddress) override { return 0xFF; }
    void phys_write8(PhysAddress, std::uint8_t) override {}
    bool protected_mode() override { return true; }
    bool interrupts_enabled() override { return interrupts_; }
    void disable_interrupts() override { interrupts_ = false; }
    void enable_interrupts() override { interrupts_ = true; }
    void load_flat_segment() override {}
    std::uint8_t port_in8(std::uint16_t) override { return 0xFF; }
    void port_out8(std::uint16_t, std::uint8_t) override {}
    std::uint16_t port_in16(std::uint16_t) override { return 0xFFFF; }
    void port_out16(std::uint16_t, std::uint16_t) override {}
    std::uint32_t port_in32(std::uint16_t) override { return 0xFFFFFFFF; }
    void port_out32(std::uint16_t, std::uint32_t) override {}
    std::uint64_t rdmsr(std::uint32_t) override { return 0; }
    void wrmsr(std::uint32_t, std::uint64_t) override {}

    // Every signal that ends the process from outside (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
    // SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, the real-time signals, ...), the stop requests
    // (SIGTSTP, SIGTTIN, SIGTTOU) and the signals of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
    // SIGTRAP, SIGSYS, SIGABRT) when another process sends them are blocked while held; a real
    // fault still ends the process at once. Releasing the last hold restores the terminal,
    // writes standard output and then lets a blocked signal end (or stop) the process as it
    // would have. SIGXFSZ is ignored for the whole run, so a file grown beyond its limit fails
    // the write (EFBIG) instead of ending the process.
    void hold_termination() override;
    void release_termination() override;
    // The same release, with the signal that is to end the process named (one that
    // held_ending_signal() gave, or 0): it takes effect first, whatever came in since.
    void release_termination_ending_by(int ending_signal);

    // While held: the signal that ends the process when the last hold is released (of the
    // held ones that came in, were not blocked before the hold and are not ignored, the one
    // the kernel delivers first), or 0 when none will. A stop request is not one.
    [[nodiscard]] static int held_ending_signal();
    [[nodiscard]] int pending_termination() override;

    // The hold alone, for files written before or after a platform object lives: the same
    // signals, nesting with the holds above; the release lets them through and writes nothing.
    static void hold_signals();
    static void release_signals(int ending_signal = 0);

private:
    // The next byte of standard input: a byte, or one of the two results below. timeout_ms
    // -1 waits as long as it takes.
    static constexpr int INPUT_TIMED_OUT = -1;
    static constexpr int INPUT_ENDED = -2;
    int next_byte(int timeout_ms);
    void swallow_escape_sequence(int introducer);

    static constexpr std::uint32_t PROGRESS_HOLD_MS = 50;
    bool stdout_is_terminal();

    std::string out_buffer_;
    int stdout_terminal_ = -1;  // -1 until asked, then 0 or 1
    bool out_written_ = false;
    std::uint32_t last_out_write_ms_ = 0;
    bool input_ended_ = false;
    int read_ahead_ = -1;  // a byte key_waiting() has read, or -1
    bool interrupts_ = true;
};

}  // namespace vortane
