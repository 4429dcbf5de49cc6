#pragma once
// Console conventions: messages to standard output, errors through report_error to standard
// error, progress figures that overwrite themselves, beeps with -b.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define VORTANE_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))

namespace vortane {

// What the console writes to, reads keys from and times its pauses with. The platform of a run
// is one; the console knows it only through this interface, so the ground layer needs nothing
// above it.
class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    // Standard output may be buffered until flush_out(). write_err() flushes standard output
    // first, so that a terminal (or 2>&1) shows both streams in the order they were written.
    virtual void write_out(const char* data, std::size_t size) = 0;
    virtual void flush_out() = 0;
    // Standard output after a progress figure. On a terminal the figure must show at once; a
    // device may hold figures back briefly where nobody watches them change (a pipe, a file).
    virtual void flush_progress() { flush_out(); }
    virtual void write_err(const char* data, std::size_t size) = 0;
    // True when a key can be read without waiting. False at the end of input. Never waits.
    virtual bool key_waiting() = 0;
    // One key code (0..255) without echo. An escape sequence from a terminal counts as one key
    // (its first byte is returned); at the end of input 13 (Enter) is returned, so a prompt
    // never hangs. Before it waits for a key it writes out standard output, so the prompt is
    // on the screen.
    virtual int read_key() = 0;
    // Whether standard input and standard output are terminals. A device with a console of
    // its own (a test's, a fuzzer's) has neither, which keeps every prompt.
    virtual bool input_is_terminal() { return false; }
    virtual bool output_is_terminal() { return false; }
    // Milliseconds since some fixed point (the beep pauses, 32-bit arithmetic).
    virtual std::uint32_t clock_ms() = 0;
    // Lets at least the milliseconds pass (the beep pauses). A device without a sleep of its
    // own waits on its clock, which suits a simulated clock that moves on as it is read.
    virtual void sleep_ms(std::uint32_t milliseconds) {
        const std::uint32_t start = clock_ms();
        while (clock_ms() - start < milliseconds) {
        }
    }
};

// The device of the current run (set by the run for its duration), and whether -b asked for
// bells. A run starts with bells off.
void attach_console(ConsoleDevice& device);
void detach_console();
void set_console_beep(bool beep);
// --no-progress: print_progress then writes no figures (the titles and "OK" stay).
void set_console_progress(bool progress);

// The errors report_error wrote in this run, each without its "\nERROR: " prefix (the
// message and, where there was one, the system's text and its line end).
[[nodiscard]] const std::vector<std::string>& reported_errors();

// While one exists, nothing reaches the console: no message, figure, error or bell, and no
// error is kept (a look at the flash that the run's own output must not show).
class QuietConsole {
public:
    QuietConsole();
    ~QuietConsole();
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

// Formatted text to standard output.
void out(const char* format, ...) VORTANE_PRINTF(1, 2);
// Text to standard output as it stands.
void out_text(std::string_view text);
// Writes what standard output holds.
void flush_out();
// Keys of the console device (see ConsoleDevice).
[[nodiscard]] int read_key();
[[nodiscard]] bool key_waiting();

// "\nERROR: " and the message to standard error; when error_number is not 0, errno is set to
// it and its system text follows on a line of its own. Three beeps with -b. Returns
// error_number.
int report_error(int error_number, const char* format, ...) VORTANE_PRINTF(2, 3);

// True when the keys come from a terminal but standard output goes elsewhere (a file, a pipe
// into a pager): a prompt there would wait for a key the user cannot know is wanted, and
// reading the terminal would fight a pager such as less for it. The help and the dump then
// print everything without pauses and do not touch the terminal.
[[nodiscard]] bool prompts_unseen();

// count bells, 500 ms apart, when -b was given.
void sound_beeps(int count);
// Sleeps through the console device.
void delay_ms(std::uint32_t milliseconds);
// "%3d%%" and four backspaces, then flushed (at once on a terminal). A total of 0 shows 100.
void print_progress(std::int32_t done, std::int32_t total);

}  // namespace vortane
