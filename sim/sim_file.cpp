#include "sim_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "base/file_system.h"
#include "platform/host_platform.h"

namespace vortane::sim {

namespace {

// Fixed length, whatever the target's name: every name the file system takes can be written.
constexpr const char* TEMPORARY_NAME = ".vortane-sim-XXXXXX";
constexpr int MAX_LINKS = 40;  // as the kernel follows them
constexpr const char* PROC = "/proc/";
// What a new file gets before the umask, as fopen gives it.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PERMISSION_BITS = 07777;

bool starts_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return NEW_FILE_MODE & ~mask;
}

bool sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Removes the temporary file, and only it: the name must still lead to the open file.
void remove_temporary(int fd, const std::string& name) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        (void)::unlink(name.c_str());
    }
}

// The old file's owner (where the system allows: root, or a group of one's own) and mode.
bool take_over_mode(int fd, const struct stat* old) {
    if (old == nullptr) return ::fchmod(fd, new_file_mode()) == 0;
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not allowed: the file becomes the writer's, as any rewritten file would.
        }
    }
    return ::fchmod(fd, old->st_mode & PERMISSION_BITS) == 0;  // after fchown, which clears set-id bits
}

}  // namespace

SignalHold::SignalHold() { HostPlatform::hold_signals(); }

SignalHold::~SignalHold() { HostPlatform::release_signals(); }

bool resolve_links(const std::string& name, std::string& resolved, bool& through_proc) {
    through_proc = starts_with(name, PROC);
    std::string current = name;
    for (int link = 0; link <= MAX_LINKS; ++link) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return false;
            resolved = current;  // a new file, created where the link points
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = current;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) == sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string text(target, static_cast<std::size_t>(length));
        current = text.front() == '/' ? text : file_system::directory_prefix(current) + text;
        if (starts_with(current, PROC)) through_proc = true;
    }
    errno = ELOOP;
    return false;
}

std::string error_text(const char* what, const std::string& name, int error_number) {
    return std::string(what) + " '" + name + "': " + std::strerror(error_number);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Replacement replace_file(const std::string& target, const std::uint8_t* data, std::size_t size,
                         const struct stat* old, bool lock) {
    const SignalHold hold;
    std::string temporary = file_system::directory_prefix(target) + TEMPORARY_NAME;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    const bool placed = take_over_mode(fd, old) && write_all(fd, data, size) && sync_file(fd) &&
                        (!lock || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    bool renamed = false;
    const bool durable = placed && file_system::rename_into_place(temporary, target, old != nullptr, renamed);
    if (!renamed) {
        const int error_number = errno;
        remove_temporary(fd, temporary);
        ::close(fd);
        return {-1, error_number};
    }
    return {fd, durable ? 0 : errno};
}

}  // namespace vortane::sim
