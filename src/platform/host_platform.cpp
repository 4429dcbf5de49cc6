#include "platform/host_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/terminal_mode.h"

namespace vortane {

namespace {

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor inherited from the caller: wait until it takes more.
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return;  // other output errors are not tested
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

// Standard output goes out in pieces of about this size: a whole-flash dump to a file is some
// 10 MB of text, and each write into the page cache has its cost.
constexpr std::size_t OUT_BUFFER_SIZE = 262144;

constexpr int KEY_ESC = 27;
constexpr int KEY_ENTER = 13;  // what Enter sends in key mode; also the key at the end of input
// A terminal sends the bytes of one escape sequence together; a gap this long after ESC means
// the user pressed ESC itself.
constexpr int ESCAPE_GAP_MS = 30;
// Escape sequences: CSI ("ESC [" parameters, a final byte 0x40..0x7E) and SS3 ("ESC O" and
// one byte). The Linux console sends its F1 to F5 as "ESC [ [" and one letter.
constexpr int CSI_INTRODUCER = '[';
constexpr int SS3_INTRODUCER = 'O';
constexpr int CSI_FINAL_FIRST = 0x40;
constexpr int CSI_FINAL_LAST = 0x7E;

}  // namespace

void open_standard_descriptors() {
    const int saved = errno;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    errno = saved;
}

HostPlatform::HostPlatform() {
    open_standard_descriptors();
    // A write beyond the file size limit then fails with EFBIG, and the step that made it
    // reports it and cleans up, instead of the process ending half-way through a file.
    ::signal(SIGXFSZ, SIG_IGN);
}

HostPlatform::~HostPlatform() {
    flush_out();
    terminal_mode::restore_terminal();
}

void HostPlatform::write_out(const char* data, std::size_t size) {
    out_buffer_.append(data, size);
    if (out_buffer_.size() >= OUT_BUFFER_SIZE) flush_out();
}

void HostPlatform::flush_out() {
    if (out_buffer_.empty()) return;
    const int saved = errno;
    write_all(STDOUT_FILENO, out_buffer_.data(), out_buffer_.size());
    out_buffer_.clear();
    last_out_write_ms_ = clock_ms();
    out_written_ = true;
    errno = saved;
}

bool HostPlatform::stdout_is_terminal() {
    if (stdout_terminal_ < 0) {
        const int saved = errno;
        stdout_terminal_ = ::isatty(STDOUT_FILENO) != 0 ? 1 : 0;
        errno = saved;  // isatty sets ENOTTY, which a later error message must not show
    }
    return stdout_terminal_ == 1;
}

void HostPlatform::flush_progress() {
    if (stdout_is_terminal()) {
        flush_out();
        return;
    }
    // The hold is counted from the last write, or from the first figure when nothing was
    // written before it.
    const std::uint32_t now = clock_ms();
    if (!out_written_) {
        out_written_ = true;
        last_out_write_ms_ = now;
    }
    if (now - last_out_write_ms_ >= PROGRESS_HOLD_MS) flush_out();
}

void HostPlatform::write_err(const char* data, std::size_t size) {
    flush_out();
    const int saved = errno;
    write_all(STDERR_FILENO, data, size);
    errno = saved;
}

int HostPlatform::next_byte(int timeout_ms) {
    if (read_ahead_ >= 0) {
        const int byte = read_ahead_;
        read_ahead_ = -1;
        return byte;
    }
    if (input_ended_) return INPUT_ENDED;
    const int saved = errno;
    int result = INPUT_ENDED;
    for (;;) {
        if (timeout_ms >= 0) {
            pollfd descriptor{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&descriptor, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                result = INPUT_TIMED_OUT;
                break;
            }
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            result = byte;
            break;
        }
        if (got < 0 && errno == EINTR) continue;
        input_ended_ = true;  // end of input, or an input that cannot be read any more
        break;
    }
    errno = saved;
    return result;
}

bool HostPlatform::key_waiting() {
    terminal_mode::enter_key_mode();
    if (read_ahead_ >= 0) return true;
    if (input_ended_) return false;
    // Reading ahead tells a waiting key from the end of input, which poll() reports as
    // readable too.
    const int byte = next_byte(0);
    if (byte < 0) return false;
    read_ahead_ = byte;
    return true;
}

void HostPlatform::swallow_escape_sequence(int introducer) {
    if (introducer == SS3_INTRODUCER) {
        (void)next_byte(ESCAPE_GAP_MS);
        return;
    }
    if (introducer != CSI_INTRODUCER) return;  // ESC and a key: Alt with that key
    int byte = next_byte(ESCAPE_GAP_MS);
    if (byte == CSI_INTRODUCER) {
        (void)next_byte(ESCAPE_GAP_MS);
        return;
    }
    while (byte >= 0 && (byte < CSI_FINAL_FIRST || byte > CSI_FINAL_LAST)) byte = next_byte(ESCAPE_GAP_MS);
}

int HostPlatform::read_key() {
    // Only a wait needs the screen brought up to date. A dump piped from an empty input reads
    // Enter after every page; flushing there would cost a write per page.
    if (read_ahead_ < 0 && !input_ended_) flush_out();
    terminal_mode::enter_key_mode();
    const int key = next_byte(-1);
    if (key < 0) return KEY_ENTER;
    if (key != KEY_ESC || !terminal_mode::is_terminal()) return key;
    // On a terminal ESC followed at once by more bytes is a cursor or function key (or Alt
    // with a key): one ordinary key, reported as the byte after the ESC.
    const int introducer = next_byte(ESCAPE_GAP_MS);
    if (introducer < 0) return KEY_ESC;
    swallow_escape_sequence(introducer);
    return introducer;
}

bool HostPlatform::input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool HostPlatform::output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::uint32_t HostPlatform::clock_ms() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void HostPlatform::sleep_ms(std::uint32_t milliseconds) {
    const int saved = errno;
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

std::time_t HostPlatform::utc_time() { return std::time(nullptr); }

std::uint8_t* HostPlatform::allocate_block(std::size_t size) {
    // A block of a megabyte or more (an update's whole data) is filled once and read through:
    // in 2 MB pieces that the kernel may back with huge pages, it costs one page fault a piece
    // instead of one per 4 KB page, most of what a same-data update spends beyond a plain cmp.
    constexpr std::size_t HUGE_PIECE = std::size_t{2} << 20;
    if (size < HUGE_PIECE / 2) return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    const std::size_t rounded = (size + HUGE_PIECE - 1) / HUGE_PIECE * HUGE_PIECE;
    void* block = std::aligned_alloc(HUGE_PIECE, rounded);
    if (block != nullptr) (void)::madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(block);
}

void HostPlatform::free_block(std::uint8_t* block) { std::free(block); }

}  // namespace vortane
