#include "platform/host_platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace vortane {

namespace {

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // output errors are not tested
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

}  // namespace

HostPlatform::HostPlatform() = default;

HostPlatform::~HostPlatform() { flush_out(); }

void HostPlatform::write_out(const char* data, std::size_t size) {
    out_buffer_.append(data, size);
    if (out_buffer_.size() >= 16384) flush_out();
}

void HostPlatform::flush_out() {
    if (out_buffer_.empty()) return;
    const int saved = errno;
    write_all(STDOUT_FILENO, out_buffer_.data(), out_buffer_.size());
    out_buffer_.clear();
    errno = saved;
}

void HostPlatform::write_err(const char* data, std::size_t size) {
    flush_out();
    const int saved = errno;
    write_all(STDERR_FILENO, data, size);
    errno = saved;
}

bool HostPlatform::key_waiting() {
    if (input_ended_) return false;
    flush_out();
    pollfd descriptor{STDIN_FILENO, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLIN | POLLHUP)) != 0;
}

int HostPlatform::read_key() {
    flush_out();
    if (input_ended_) return 13;
    unsigned char key = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got < 0 && errno == EINTR) continue;
        input_ended_ = true;
        return 13;
    }
}

std::uint32_t HostPlatform::clock_ms() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::time_t HostPlatform::utc_time() { return std::time(nullptr); }

std::uint8_t* HostPlatform::allocate_block(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

void HostPlatform::free_block(std::uint8_t* block) { std::free(block); }

}  // namespace vortane
