#include "flash_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vortane::sim {

namespace {

constexpr const char* TEMPORARY_SUFFIX = ".vortane-sim-XXXXXX";
constexpr std::size_t READ_CHUNK = 65536;
// What a newly created file gets before the umask, as fopen gives it.
constexpr mode_t NEW_FILE_MODE = 0666;

// The termination signals stay pending while a file is written, so that no temporary file is
// left behind; they take effect when the hold ends.
class SignalHold {
public:
    SignalHold() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number :
             {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGTSTP}) {
            sigaddset(&held, signal_number);
        }
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalHold() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t before_;
};

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return NEW_FILE_MODE & ~mask;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A complete temporary file of a unique name beside the target, still open; -1 when it could
// not be written (and then it is gone).
int write_temporary(const std::string& target, const std::uint8_t* data, std::size_t size, std::string& temporary) {
    std::string name = target + TEMPORARY_SUFFIX;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    temporary = name;
    if (::fchmod(fd, new_file_mode()) != 0 || !write_all(fd, data, size)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

bool same_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

FlashFile::~FlashFile() {
    if (fd_ >= 0) ::close(fd_);
}

FlashFile::Opened FlashFile::open(const std::string& path, std::size_t size, std::string& error) {
    path_ = path;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno != ENOENT) {
            error = "can't open '" + path + "'";
            return Opened::Failed;
        }
        if (fd < 0) {
            // Created complete and locked, under its name only if no other run created it first.
            SignalHold hold;
            const std::vector<std::uint8_t> erased(size, 0xFF);
            std::string temporary;
            const int created = write_temporary(path, erased.data(), erased.size(), temporary);
            if (created < 0) {
                error = "can't create '" + path + "'";
                return Opened::Failed;
            }
            const bool linked = ::flock(created, LOCK_EX | LOCK_NB) == 0 && ::link(temporary.c_str(), path.c_str()) == 0;
            const int link_error = errno;
            ::unlink(temporary.c_str());
            if (linked) {
                fd_ = created;
                return Opened::Created;
            }
            ::close(created);
            if (link_error == EEXIST) continue;
            error = "can't create '" + path + "'";
            return Opened::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lock_error = errno;
            ::close(fd);
            if (lock_error == EWOULDBLOCK) return Opened::InUse;
            error = "can't lock '" + path + "'";
            return Opened::Failed;
        }
        if (same_file(fd, path)) {
            fd_ = fd;
            return Opened::Existing;
        }
        ::close(fd);  // replaced by its run's write-back meanwhile: the new file is the one to lock
    }
}

bool FlashFile::read(std::vector<std::uint8_t>& contents, std::string& error) {
    contents.clear();
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        error = "can't read '" + path_ + "'";
        return false;
    }
    std::uint8_t chunk[READ_CHUNK];
    for (;;) {
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "can't read '" + path_ + "'";
            return false;
        }
        if (got == 0) return true;
        contents.insert(contents.end(), chunk, chunk + got);
    }
}

bool FlashFile::write(const std::vector<std::uint8_t>& contents, std::string& error) {
    SignalHold hold;
    std::string temporary;
    const int replacement = write_temporary(path_, contents.data(), contents.size(), temporary);
    // Locked before it takes the name, so that no other run can lock it in between.
    const bool replaced = replacement >= 0 && ::flock(replacement, LOCK_EX | LOCK_NB) == 0 &&
                          std::rename(temporary.c_str(), path_.c_str()) == 0;
    if (!replaced) {
        if (replacement >= 0) {
            ::close(replacement);
            ::unlink(temporary.c_str());
        }
        error = "can't write '" + path_ + "'";
        return false;
    }
    ::close(fd_);
    fd_ = replacement;
    return true;
}

bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error) {
    SignalHold hold;
    std::string temporary;
    const int fd = write_temporary(path, static_cast<const std::uint8_t*>(data), size, temporary);
    const bool written = fd >= 0 && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (fd >= 0) ::close(fd);
    if (!written) {
        if (fd >= 0) ::unlink(temporary.c_str());
        error = "can't write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace vortane::sim
