#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/file_system.h"

namespace vortane {

namespace {

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

// Makes a rename itself durable: the directory entry is on the disk, not only the data. A
// directory that cannot be opened for reading, or whose file system syncs no directories
// (EINVAL), is left as it is; a failing fsync is a failed write (false, errno set).
bool sync_directory(const std::string& name) {
    const int fd = ::open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    int saved = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno != EINVAL) saved = errno;
        break;
    }
    ::close(fd);
    errno = saved;
    return saved == 0;
}

// rename() that never replaces: renameat2 with RENAME_NOREPLACE where the file system has it,
// else link() (which fails on an existing name) and the removal of the temporary name.
bool rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    (void)::unlink(from.c_str());
    return true;
}

}  // namespace

namespace file_system {

Handle open(const std::string& name, File::Mode mode, Identity& identity) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case File::Mode::Read: flags |= O_RDONLY; break;
    case File::Mode::ReadWrite: flags |= O_RDWR; break;
    case File::Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case File::Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    // Opened without waiting: a FIFO given as a file would otherwise block the open until a
    // writer comes. Once open, transfers wait as usual.
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return NO_HANDLE;
    // A directory opens read-only on Linux; the program only ever wants regular files. The
    // descriptor goes back to blocking transfers; a failing F_GETFL must not feed -1 (every
    // flag, O_APPEND among them) to F_SETFL.
    struct stat info {};
    int saved = 0;
    if (::fstat(fd, &info) != 0) {
        saved = errno;
    } else if (S_ISDIR(info.st_mode)) {
        saved = EISDIR;
    } else if (const int status = ::fcntl(fd, F_GETFL); status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        saved = errno;
    }
    if (saved != 0) {
        // A file this call created is removed again: a failed open leaves no empty file.
        if (mode == File::Mode::CreateExclusive) (void)::unlink(name.c_str());
        ::close(fd);
        errno = saved;
        return NO_HANDLE;
    }
    identity.regular = S_ISREG(info.st_mode);
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    return fd;
}

Handle create_unnamed(const std::string& prefix, Identity& identity) {
#ifdef O_TMPFILE
    const int fd = ::open(prefix.empty() ? "." : prefix.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kernels and file systems without it say so in several ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = ENOTSUP;
        return NO_HANDLE;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return NO_HANDLE;
    }
    identity.regular = true;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    return fd;
#else
    (void)prefix;
    (void)identity;
    errno = ENOTSUP;
    return NO_HANDLE;
#endif
}

std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    std::string prefix = directory != nullptr && *directory == '/' ? directory : "/tmp";
    if (prefix.back() != '/') prefix += '/';
    return prefix;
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

bool sync(Handle handle) {
    while (::fsync(static_cast<int>(handle)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool lock_exclusive(Handle handle) {
    while (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string directory_prefix(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool rename_into_place(const std::string& from, const std::string& to, bool replace, bool& renamed) {
    renamed = replace ? ::rename(from.c_str(), to.c_str()) == 0 : rename_no_replace(from, to);
    return renamed && sync_directory(to);
}

}  // namespace file_system

bool file_exists(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

bool slash_begins_absolute_names() { return true; }

bool same_file(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool names_file(const std::string& name, std::uint64_t device, std::uint64_t inode) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == device &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

bool delete_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool delete_own_file(const std::string& name, std::uint64_t device, std::uint64_t inode) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return false;
    if (static_cast<std::uint64_t>(info.st_dev) != device || static_cast<std::uint64_t>(info.st_ino) != inode) {
        errno = EEXIST;
        return false;
    }
    return ::unlink(name.c_str()) == 0;
}

bool exists_but_not_regular(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool is_directory(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vortane
