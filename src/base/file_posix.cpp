#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_system.h"

namespace vortane {

namespace file_system {

Handle open(const std::string& name, File::Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case File::Mode::Read: flags |= O_RDONLY; break;
    case File::Mode::ReadWrite: flags |= O_RDWR; break;
    case File::Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case File::Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) return NO_HANDLE;
    // A directory opens read-only on Linux; the program only ever wants regular files.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return NO_HANDLE;
    }
    return fd;
}

std::size_t read_at(Handle handle, std::uint8_t* destination, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(static_cast<int>(handle), destination + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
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

std::size_t write_at(Handle handle, const std::uint8_t* source, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(static_cast<int>(handle), source + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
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

std::int64_t size(Handle handle) {
    struct stat info {};
    if (::fstat(static_cast<int>(handle), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool close(Handle handle) { return ::close(static_cast<int>(handle)) == 0; }

}  // namespace file_system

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
