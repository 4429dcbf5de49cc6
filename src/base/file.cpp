#include "base/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vortane {

namespace {

// Large enough that one-byte transfers over a 2 MB image cost a few dozen system calls.
constexpr std::size_t BUFFER_CAPACITY = 64 * 1024;

// Full pread: stops only at the end of the file (errno 0) or on an error.
std::size_t read_at(int fd, std::uint8_t* destination, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, destination + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (got == 0) {
            errno = 0;
            return done;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t write_at(int fd, const std::uint8_t* source, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd, source + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (put == 0) {
            errno = ENOSPC;
            return done;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

}  // namespace

std::unique_ptr<File> File::open(const std::string& name, Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    // Opened without waiting: a FIFO given as a file would otherwise block the open until a
    // writer comes. Once open, transfers wait as usual.
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    // A directory opens read-only on Linux; the program only ever wants regular files.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    std::unique_ptr<File> file(new File(fd, BUFFER_CAPACITY));
    file->regular_ = S_ISREG(info.st_mode);
    file->device_ = static_cast<std::uint64_t>(info.st_dev);
    file->inode_ = static_cast<std::uint64_t>(info.st_ino);
    return file;
}

File::File(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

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

bool File::fill_at(std::int64_t position) {
    // The cache window is aligned, so that a scan running backwards hits it as well as one
    // running forwards.
    const std::int64_t start = position - position % static_cast<std::int64_t>(buffer_.size());
    cache_start_ = start;
    cache_size_ = read_at(fd_, buffer_.data(), buffer_.size(), start);
    const int saved = errno;
    if (cache_size_ < buffer_.size() && saved != 0) {
        cache_size_ = 0;
        errno = saved;
        return false;
    }
    errno = 0;
    return true;
}

std::size_t File::read(void* destination, std::size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return 0;
    }
    if (write_size_ > 0 && !flush()) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    if (size >= buffer_.size()) {
        // Large transfers go straight to the file.
        done = read_at(fd_, out, size, position_);
        position_ += static_cast<std::int64_t>(done);
        return done;
    }
    while (done < size) {
        const bool cached = cache_size_ > 0 && position_ >= cache_start_ &&
                            position_ < cache_start_ + static_cast<std::int64_t>(cache_size_);
        if (!cached) {
            if (!fill_at(position_)) return done;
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
    if (fd_ < 0) {
        errno = EBADF;
        return 0;
    }
    cache_size_ = 0;  // the buffer now holds pending writes
    const auto* in = static_cast<const std::uint8_t*>(source);
    const bool contiguous = write_size_ > 0 && write_start_ + static_cast<std::int64_t>(write_size_) == position_;
    if (write_size_ > 0 && (!contiguous || write_size_ + size > buffer_.size())) {
        if (!flush()) return 0;
    }
    if (size >= buffer_.size()) {
        const std::size_t done = write_at(fd_, in, size, position_);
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
    const std::size_t done = write_at(fd_, buffer_.data(), write_size_, write_start_);
    const bool complete = done == write_size_;
    write_size_ = 0;  // what did not fit is lost, as with any stream after a failed flush
    return complete;
}

std::int64_t File::size() {
    if (fd_ < 0) return -1;
    if (!flush()) return -1;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool File::close() {
    if (fd_ < 0) return true;
    const bool flushed = flush();
    const int saved = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!flushed) errno = saved;
    return flushed && closed;
}

bool File::sync() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!flush()) return false;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool File::lock_exclusive() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool file_exists(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

bool same_file(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool delete_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

}  // namespace vortane
