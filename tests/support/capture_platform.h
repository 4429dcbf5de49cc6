#pragma once
// A platform for in-process unit tests: captures standard output and error (kept apart, and
// also interleaved in order), serves keys from a script, has a clock that advances on every
// read, an allocation that can be made to fail, and the host's stand-in hardware (phys memory
// and ports read 0xFF, protected mode reported).

#include <deque>
#include <string>

#include "platform/native_platform.h"

namespace vortane::testing {

class CapturePlatform : public NativePlatform {
public:
    void write_out(const char* data, std::size_t size) override { out.append(data, size); both.append(data, size); }
    void flush_out() override {}
    void flush_progress() override { ++progress_flushes; }
    void write_err(const char* data, std::size_t size) override { err.append(data, size); both.append(data, size); }
    bool key_waiting() override { return !keys.empty(); }
    bool input_is_terminal() override { return input_terminal; }
    bool output_is_terminal() override { return output_terminal; }
    int read_key() override {
        if (keys.empty()) return 13;
        const int key = static_cast<unsigned char>(keys.front());
        keys.pop_front();
        return key;
    }
    std::uint32_t clock_ms() override { return now_ms += 10; }
    void sleep_ms(std::uint32_t milliseconds) override { now_ms += milliseconds; }
    std::uint8_t* allocate_block(std::size_t size) override {
        if (fail_allocation) return nullptr;
        return NativePlatform::allocate_block(size);
    }

    void set_keys(const std::string& script) { keys.assign(script.begin(), script.end()); }

    std::string out;
    std::string err;
    std::string both;
    std::deque<char> keys;
    bool fail_allocation = false;
    std::uint32_t now_ms = 0;
    int progress_flushes = 0;
    bool input_terminal = false;
    bool output_terminal = false;
};

}  // namespace vortane::testing
