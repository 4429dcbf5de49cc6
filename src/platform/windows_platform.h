#pragma once
// The platform of a Windows PC. Like the POSIX host it has no panel hardware, and no way to
// one: its hardware operations reach nothing (no_hardware_platform.h), physical memory reads
// 0xFF, and the processor counts as being in protected mode. So device mode ends at the PC type (exit 3) or, with the service word and -c, at
// "protected mode is active" (exit 10), as on Linux.
//
// The console: bytes go to the standard handles unchanged (no CRLF translation); a console
// shows them as UTF-8. Keys come from the console one at a time without Enter or echo, a
// cursor or function key being one key (reported as '[', the byte the Linux build reports for
// its escape sequences); from a pipe or a file every byte is a key, and a key in a pipe is
// waiting as soon as it has arrived. At the end of input no key is waiting and a key read gives
// Enter (13).
//
// Ctrl-C and Ctrl-Break end the process with exit code 130 (what a shell reports for SIGINT
// on Linux); closing the console window with 129 (SIGHUP). While termination is held they are
// kept back until the last hold is released.

#include <string>

#include "platform/no_hardware_platform.h"

namespace vortane {

class WindowsPlatform : public NoHardwarePlatform {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    void write_out(const char* data, std::size_t size) override;
    void flush_out() override;
    void write_err(const char* data, std::size_t size) override;
    bool key_waiting() override;
    int read_key() override;
    bool input_is_terminal() override;
    bool output_is_terminal() override;

    std::uint32_t clock_ms() override;
    void sleep_ms(std::uint32_t milliseconds) override;
    std::time_t utc_time() override;

    std::uint8_t* allocate_block(std::size_t size) override;
    void free_block(std::uint8_t* block) override;

    void hold_termination() override;
    void release_termination() override;
    [[nodiscard]] int pending_termination() override;

private:
    // The next byte of a redirected standard input, or INPUT_ENDED; wait false returns
    // INPUT_NONE instead of waiting when no byte has arrived yet.
    static constexpr int INPUT_NONE = -1;
    static constexpr int INPUT_ENDED = -2;
    int next_byte(bool wait);
    bool console_key_waiting();
    int read_console_key();

    std::string out_buffer_;
    bool input_ended_ = false;
    // Bytes of a redirected standard input read ahead: by key_waiting(), or with the first byte
    // from a pipe that cannot be looked into.
    static constexpr unsigned PIPE_READ_SIZE = 256;
    std::string pending_;
    std::size_t pending_at_ = 0;
};

}  // namespace vortane
