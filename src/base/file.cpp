/*
 * Turns reads and writes of any size into positioned transfers of file_system, with one 64 KB
 * buffer in between. The buffer changes roles on demand: a read first flushes pending writes, and
 * a write first drops the cached window, so neither sees stale bytes. Seeking only moves
 * position_; the next transfer works out whether the buffer still fits. A write error may
 * therefore surface only in a later read, write, flush, size, sync or close.
 */
#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_system.h"

namespace vortane {

namespace {

// Large enough that one-byte transfers over a 2 MB image cost a few dozen system calls.
constexpr std::size_t BUFFER_CAPACITY = 64 * 1024;

}  // namespace

std::unique_ptr<File> File::open(const std::string& name, Mode mode) {
    file_system::Identity identity;
    const file_system::Handle handle = file_system::open(name, mode, identity);
    if (handle == file_system::NO_HANDLE) return nullptr;
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<File> file(new File(handle, BUFFER_CAPACITY));
    file->regular_ = identity.regular;
    file->device_ = identity.device;
    file->inode_ = identity.inode;
    return file;
}

std::unique_ptr<File> File::create_unnamed(const std::string& prefix) {
    file_system::Identity identity;
    const file_system::Handle handle = file_system::create_unnamed(prefix, identity);
    if (handle == file_system::NO_HANDLE) return nullptr;
    std::unique_ptr<File> file(new File(handle, BUFFER_CAPACITY));
    file->regular_ = identity.regular;
    file->device_ = identity.device;
    file->inode_ = identity.inode;
    return file;
}

// The buffer gets its full size here and keeps it, because buffer_.size() serves as the window
// size and as the threshold for direct transfers.
File::File(std::intptr_t handle, std::size_t capacity) : handle_(handle), buffer_(capacity) {}

// The result is dropped here, so a caller that must know whether its last writes arrived calls
// close() or flush() itself.
File::~File() { close(); }

bool File::seek(std::int64_t position) {
    if (position < 0) {
        errno = EINVAL;
        return false;
    }
    position_ = position;
    return true;
}

bool File::seek_relative(std::int64_t delta) { return seek(position_ + delta); }

// Loads the window that contains position. With 65536 bytes of buffer, position 70000 loads from
// 65536 and the wanted byte is at index 4464.
bool File::fill_at(std::int64_t position) {
    // The cache window is aligned, so that a scan running backwards hits it as well as one
    // running forwards.
    const std::int64_t start = position - position % static_cast<std::int64_t>(buffer_.size());
    cache_start_ = start;
    cache_size_ = file_system::read_at(handle_, buffer_.data(), buffer_.size(), start);
    const int saved = errno;
    // A short count alone may just be the end of the file, for which read_at leaves errno at 0. On
    // a real error even the bytes that did arrive are discarded.
    if (cache_size_ < buffer_.size() && saved != 0) {
        cache_size_ = 0;
        errno = saved;
        return false;
    }
    errno = 0;
    return true;
}

std::size_t File::read(void* destination, std::size_t size) {
    if (handle_ == file_system::NO_HANDLE) {
        errno = EBADF;
        return 0;
    }
    // The pending bytes occupy the buffer the read may need, and the file must hold them before it
    // is read.
    if (write_size_ > 0 && !flush()) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    if (size >= buffer_.size()) {
        // Large transfers go straight to the file.
        done = file_system::read_at(handle_, out, size, position_);
        position_ += static_cast<std::int64_t>(done);
        return done;
    }
    // Each round copies what one window offers: 100 bytes at position 65500 take 36 from the first
    // window and 64 from the next.
    while (done < size) {
        const bool cached = cache_size_ > 0 && position_ >= cache_start_ &&
                            position_ < cache_start_ + static_cast<std::int64_t>(cache_size_);
        if (!cached) {
            if (!fill_at(position_)) return done;
            // The window loaded but ends at or before the position, so there is nothing left to
            // read.
            if (position_ >= cache_start_ + static_cast<std::int64_t>(cache_size_)) {
                errno = 0;  // end of file
                return done;
            }
        }
        const std::size_t at = static_cast<std::size_t>(position_ - cache_start_);
        const std::size_t take = std::min(size - done, cache_size_ - at);
        std::memcpy(out + done, buffer_.data() + at, take);
        done += take;
        position_ += static_cast<std::int64_t>(take);
    }
    return done;
}

std::size_t File::write(const void* source, std::size_t size) {
    if (handle_ == file_system::NO_HANDLE) {
        errno = EBADF;
        return 0;
    }
    cache_size_ = 0;  // the buffer now holds pending writes
    const auto* in = static_cast<const std::uint8_t*>(source);
    const bool contiguous = write_size_ > 0 && write_start_ + static_cast<std::int64_t>(write_size_) == position_;
    // Pending bytes form one unbroken run, so a write elsewhere, or one that would overflow the
    // buffer, sends them out first. With 65530 pending, 6 more still fit and 7 force a flush.
    if (write_size_ > 0 && (!contiguous || write_size_ + size > buffer_.size())) {
        if (!flush()) return 0;
    }
    // Nothing is pending here, since a write this large always overflows a buffer in use; the
    // direct write cannot overtake older data.
    if (size >= buffer_.size()) {
        const std::size_t done = file_system::write_at(handle_, in, size, position_);
        position_ += static_cast<std::int64_t>(done);
        return done;
    }
    if (write_size_ == 0) write_start_ = position_;
    std::memcpy(buffer_.data() + write_size_, in, size);
    write_size_ += size;
    position_ += static_cast<std::int64_t>(size);
    return size;
}

bool File::flush() {
    if (write_size_ == 0) return true;
    const std::size_t done = file_system::write_at(handle_, buffer_.data(), write_size_, write_start_);
    const bool complete = done == write_size_;
    write_size_ = 0;  // what did not fit is lost, as with any stream after a failed flush
    return complete;
}

std::int64_t File::size() {
    if (handle_ == file_system::NO_HANDLE) return -1;
    // Pending writes may reach past the present end, which the system's length would miss.
    if (!flush()) return -1;
    return file_system::size(handle_);
}

bool File::close() {
    if (handle_ == file_system::NO_HANDLE) return true;
    const bool flushed = flush();
    const int saved = errno;
    const bool closed = file_system::close(handle_);
    // Cleared even when closing failed, so the same handle is never closed twice.
    handle_ = file_system::NO_HANDLE;
    // Closing may have changed errno; the flush error came first and is the one reported.
    if (!flushed) errno = saved;
    return flushed && closed;
}

bool File::sync() {
    if (handle_ == file_system::NO_HANDLE) {
        errno = EBADF;
        return false;
    }
    // The flush comes first because the system can only sync bytes it has been given; if it fails,
    // no sync is tried.
    return flush() && file_system::sync(handle_);
}

bool File::lock_exclusive() {
    if (handle_ == file_system::NO_HANDLE) {
        errno = EBADF;
        return false;
    }
    return file_system::lock_exclusive(handle_);
}

}  // namespace vortane
