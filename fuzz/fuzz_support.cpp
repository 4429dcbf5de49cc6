/*
 * Gives the fuzz targets a scripted console, scratch files and input decoding. set_keys loads the
 * script that read_key then walks through, while write_out counts output even when it drops the
 * text. scratch_file places names in one directory, created on first use and shared until the
 * process exits. InputReader hands out bytes from a single forward-moving position, so the order
 * of reads defines an input's format. A scratch file that can't be written and a violated property
 * both end in abort, which libFuzzer reports as a crash.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vortane::fuzz {

void FuzzPlatform::write_out(const char* data, std::size_t size) {
    out_size += size;
    if (keep_output) out.append(data, size);
}

void FuzzPlatform::write_err(const char* data, std::size_t size) {
    err_size += size;
    err.append(data, size);
}

int FuzzPlatform::read_key() {
    // The position stays at the end, so the end key can be read any number of times.
    if (next_key_ >= keys.size()) return end_key;
    return keys[next_key_++];
}

std::uint8_t* FuzzPlatform::allocate_block(std::size_t size) {
    if (fail_allocation) return nullptr;
    return HostPlatform::allocate_block(size);
}

void FuzzPlatform::set_keys(const std::uint8_t* data, std::size_t size) {
    keys.assign(data, data + size);
    next_key_ = 0;
}

namespace {

std::string make_scratch_directory() {
    std::string base = "/dev/shm";
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; used as it is, it would name a path directly under the
        // root.
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/vortane-fuzz-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

struct ScratchDirectory {
    std::string path = make_scratch_directory();
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratch_directory() {
    static ScratchDirectory directory;
    return directory.path;
}

std::string scratch_file(const std::string& name) { return scratch_directory() + "/" + name; }

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An empty file skips fwrite, whose result of 0 would look like a failure. fclose is checked
    // because buffered data may fail to reach the disk only there.
    if (file == nullptr || (size > 0 && std::fwrite(data, size, 1, file) != 1) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

Bytes read_bytes(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            // The second resize drops the tail if fewer bytes were read than ftell gave.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::fclose(file);
    return bytes;
}

std::uint8_t InputReader::byte() { return position_ < size_ ? data_[position_++] : 0; }

std::uint32_t InputReader::bytes(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | byte();
    return value;
}

Bytes InputReader::take(std::size_t count) {
    if (count > remaining()) count = remaining();
    Bytes taken(data_ + position_, data_ + position_ + count);
    position_ += count;
    return taken;
}

void apply_patches(InputReader& input, Bytes& data, std::size_t start) {
    while (input.remaining() >= 4 && !data.empty()) {
        // With 256 data bytes and start 0, offset 0x000105 lands on byte 5. The loop condition
        // rules out a modulo by zero.
        const std::size_t offset = (start + input.bytes(3)) % data.size();
        const std::size_t count = input.byte();
        const Bytes patch = input.take(count);
        for (std::size_t i = 0; i < patch.size() && offset + i < data.size(); ++i) data[offset + i] = patch[i];
    }
}

std::string without_progress(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    // "ab 42%" with four backspaces and "c" gives "abc": the match at index 2 moves i to 10.
    for (std::size_t i = 0; i < text.size();) {
        // "%3d%%\b\b\b\b": three characters of the figure, the percent sign, four backspaces.
        if (i + 8 <= text.size() && text[i + 3] == '%' && text.compare(i + 4, 4, "\b\b\b\b") == 0) {
            i += 8;
            continue;
        }
        kept += text[i++];
    }
    return kept;
}

void property_failed(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n==== property violated: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vortane::fuzz
