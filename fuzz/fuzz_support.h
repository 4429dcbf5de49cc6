#pragma once
// What the fuzz targets share: a platform whose console reads the fuzzer's bytes as keys and
// keeps (or drops) what the program prints, a private scratch directory for the files a
// target writes, a reader for the structured part of an input, and patches over a valid base.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_platform.h"

namespace vortane::fuzz {

using Bytes = std::vector<std::uint8_t>;

// The host platform with the console and the clock taken over: keys come from a script (at
// its end no key is waiting and a read returns the end key), standard output is collected
// only when asked for (errors always), the clock moves on by 50 ms at every read so that
// beeps cost nothing, and the panel register reads `panel`. No hardware is touched; the rest
// is the host's stand-in.
class FuzzPlatform : public HostPlatform {
public:
    void write_out(const char* data, std::size_t size) override;
    void flush_out() override {}
    void write_err(const char* data, std::size_t size) override;
    bool key_waiting() override { return next_key_ < keys.size(); }
    int read_key() override;
    bool input_is_terminal() override { return false; }
    bool output_is_terminal() override { return false; }
    std::uint32_t clock_ms() override { return now_ms_ += 50; }
    void sleep_ms(std::uint32_t milliseconds) override { now_ms_ += milliseconds; }
    std::time_t utc_time() override { return 1173052800; }  // 5 March 2007, a fixed date
    std::uint8_t* allocate_block(std::size_t size) override;
    std::uint16_t read_panel_register() override { return panel; }
    // Nothing to hold back: the host's holds would install signal handlers of their own over
    // libFuzzer's, and a crash after the first update would then leave no input behind.
    void hold_termination() override {}
    void release_termination() override {}

    void set_keys(const std::uint8_t* data, std::size_t size);

    bool keep_output = false;
    std::string out;
    std::string err;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    Bytes keys;
    int end_key = 13;
    bool fail_allocation = false;
    std::uint16_t panel = 0x0008;  // 640x480

private:
    std::size_t next_key_ = 0;
    std::uint32_t now_ms_ = 0;
};

// A fresh directory of this process (in memory where /dev/shm exists), removed at exit.
const std::string& scratch_directory();
std::string scratch_file(const std::string& name);
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size);
Bytes read_bytes(const std::string& path);

// Takes bytes from the front of an input; past its end every value reads 0.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte();
    std::uint32_t bytes(int count);  // big-endian
    std::size_t remaining() const { return size_ - position_; }
    const std::uint8_t* rest() const { return data_ + position_; }
    Bytes take(std::size_t count);
    Bytes take_rest() { return take(remaining()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Applies the rest of the input as patches to data: records of a 3-byte big-endian offset
// (counted from `start` and taken modulo the data size), a count n and n bytes, cut at the
// end of the data.
void apply_patches(InputReader& input, Bytes& data, std::size_t start = 0);

// The text without the progress figures ("%3d%%" and four backspaces), for comparing two
// outputs whose progress is shown at different steps.
std::string without_progress(const std::string& text);

// Stops the fuzzer with a report when a property does not hold.
[[noreturn]] void property_failed(const char* what, const std::string& detail);

}  // namespace vortane::fuzz
