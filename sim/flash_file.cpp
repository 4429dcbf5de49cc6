/*
 * Ties one run to one flash file through a locked descriptor. open resolves links once, then loops
 * until it has created the file or locked the one its name still leads to; open_existing checks
 * and reads the latter. The descriptor, the contents and any read-only error stay in the members,
 * from which write decides whether a replacement is needed and possible, so write relies on an
 * earlier successful open.
 */
#include "flash_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_file.h"

namespace vortane::sim {

namespace {

// Each run that replaces the file in between costs one attempt; so many mean something else
// keeps changing the name.
constexpr int OPEN_ATTEMPTS = 64;

// Device and inode number together identify a file. A name that can't be looked up, for instance
// because it was just removed, counts as a different file, so open tries again.
bool same_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Retries only when a signal interrupts the call. If another run holds the lock, flock fails at
// once with EWOULDBLOCK, which stays in errno for the caller to tell apart from other errors.
bool lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool read_exactly(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A short read is no error: with 4096 of 8192 bytes done, the next round asks for 4096
        // bytes at offset 4096.
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;  // shorter than it was a moment ago
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::string not_regular(const std::string& path) { return "flash file '" + path + "' is not a regular file"; }

}  // namespace

FlashFile::~FlashFile() {
    if (fd_ >= 0) ::close(fd_);
}

FlashFile::Opened FlashFile::open(const std::string& path, std::size_t size, const std::string& chip,
                                   std::string& error) {
    path_ = path;
    bool through_proc = false;
    if (!resolve_links(path, resolved_, through_proc)) {
        error = error_text("can't open", path, errno);
        return Opened::Failed;
    }
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        // Looked at before it is opened: opening a device can have effects of its own.
        struct stat named {};
        if (::stat(resolved_.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            error = not_regular(path);
            return Opened::Failed;
        }
        // Cleared on each attempt, since a file met earlier may have been read-only and the one
        // now under the name may not be.
        read_only_error_ = 0;
        // O_NONBLOCK keeps the open from waiting if the name has become a FIFO since the check
        // above.
        int fd = ::open(resolved_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            read_only_error_ = errno;  // fine as long as the run writes nothing
            fd = ::open(resolved_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
        if (fd < 0 && errno == ENOENT) {
            // Created complete and locked, under its name only if no other run created it first.
            std::vector<std::uint8_t> erased(size, 0xFF);
            const Replacement created = replace_file(resolved_, erased.data(), erased.size(), nullptr, true);
            // Another run created the file first: go round again to open and lock that one.
            if (created.fd < 0 && created.error_number == EEXIST) continue;
            if (created.fd < 0 || created.error_number != 0) {
                // A descriptor can come back together with an error. It isn't in fd_ yet, so the
                // destructor would not close it.
                if (created.fd >= 0) ::close(created.fd);
                error = error_text("can't create", path, created.error_number);
                return Opened::Failed;
            }
            fd_ = created.fd;
            contents_ = std::move(erased);
            return Opened::Created;
        }
        if (fd < 0) {
            error = error_text("can't open", path, errno);
            return Opened::Failed;
        }
        if (!lock(fd)) {
            // Saved first because close may change errno.
            const int lock_error = errno;
            ::close(fd);
            if (lock_error == EWOULDBLOCK) return Opened::InUse;
            error = error_text("can't lock", path, lock_error);
            return Opened::Failed;
        }
        // Compared only once the lock is held: another run could still replace the file between
        // the open and the lock, and this run would then hold a file without a name.
        if (!same_file(fd, resolved_)) {
            ::close(fd);  // replaced by its run's write-back meanwhile: the new file is the one to lock
            continue;
        }
        // From here the destructor closes the descriptor, which is why open_existing returns its
        // failures without closing it.
        fd_ = fd;
        return open_existing(size, chip, error);
    }
    error = "flash file '" + path + "' is replaced again and again by someone else";
    return Opened::Failed;
}

FlashFile::Opened FlashFile::open_existing(std::size_t size, const std::string& chip, std::string& error) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = error_text("can't open", path_, errno);
        return Opened::Failed;
    }
    // Asked again of the open descriptor, since the name may have led elsewhere when it was looked
    // up before the open.
    if (!S_ISREG(info.st_mode)) {
        error = not_regular(path_);
        return Opened::Failed;
    }
    if (info.st_nlink > 1) {
        error = "flash file '" + path_ + "' has " + std::to_string(info.st_nlink) +
                " names (hard links), which its write-back would part: give it a name of its own";
        return Opened::Failed;
    }
    if (static_cast<std::uint64_t>(info.st_size) != size) {
        error = "flash file '" + path_ + "' has " + std::to_string(info.st_size) + " bytes, not the " +
                std::to_string(size) + " of the " + chip;
        return Opened::Failed;
    }
    contents_.assign(size, 0xFF);
    if (!read_exactly(fd_, contents_.data(), size)) {
        error = error_text("can't read", path_, errno);
        return Opened::Failed;
    }
    return Opened::Existing;
}

bool FlashFile::write(const std::vector<std::uint8_t>& contents, std::string& error) {
    // Comes before the read-only check, so a run that changed nothing succeeds on a file it may
    // not write.
    if (contents == contents_) return true;
    if (read_only_error_ != 0) {
        error = error_text("can't write", path_, read_only_error_);
        return false;
    }
    struct stat old {};
    if (::fstat(fd_, &old) != 0) {
        error = error_text("can't write", path_, errno);
        return false;
    }
    const Replacement replaced = replace_file(resolved_, contents.data(), contents.size(), &old, true);
    // Without a new descriptor the old one, its lock and contents_ all stay as they were, so a
    // later call compares and tries again.
    if (replaced.fd < 0) {
        error = error_text("can't write", path_, replaced.error_number);
        return false;
    }
    ::close(fd_);
    fd_ = replaced.fd;
    contents_ = contents;
    // The new descriptor and contents are taken over even when an error came with them; the caller
    // still gets false and the message.
    if (replaced.error_number != 0) {
        error = error_text("can't write", path_, replaced.error_number);
        return false;
    }
    return true;
}

}  // namespace vortane::sim
