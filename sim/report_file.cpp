#include "report_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "sim_file.h"

namespace vortane::sim {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Standard output or error when the file is the one it goes to, else -1.
int standard_descriptor_of(const struct stat& file) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open_file {};
        if (::fstat(fd, &open_file) == 0 && same_file(open_file, file)) return fd;
    }
    return -1;
}

// The directory a new file goes into; false with errno set when there is none.
bool directory_exists(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace

ReportFile::~ReportFile() {
    if (fd_ >= 0 && owned_) ::close(fd_);
}

bool ReportFile::prepare(const std::string& name, std::string& error) {
    name_ = name;
    bool through_proc = false;
    if (!resolve_links(name, resolved_, through_proc)) {
        error = error_text("can't write", name, errno);
        return false;
    }
    struct stat target {};
    if (::stat(name.c_str(), &target) != 0) {
        if (errno == ENOENT && directory_exists(resolved_)) return true;  // created at the end
        error = error_text("can't write", name, errno);
        return false;
    }
    if (S_ISDIR(target.st_mode)) {
        error = error_text("can't write", name, EISDIR);
        return false;
    }
    // Standard output or error itself: written through the program's own descriptor, after
    // its output (a new descriptor of a regular file would start at its beginning).
    if (const int standard = standard_descriptor_of(target); standard >= 0) {
        fd_ = standard;
        owned_ = false;
        return true;
    }
    const bool regular = S_ISREG(target.st_mode);
    if (regular && !through_proc) {
        if (target.st_nlink > 1) {
            error = "report file '" + name + "' has " + std::to_string(target.st_nlink) +
                    " names (hard links), which its replacement would part: give it a name of its own";
            return false;
        }
        return true;  // replaced at the end
    }
    // Opened while no signal is held: a FIFO's open waits for its reader, and may be given up.
    // A regular file the process has open under another descriptor is rewritten, as by ">".
    do {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_TRUNC : 0));
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error = error_text("can't write", name, errno);
        return false;
    }
    return true;
}

bool ReportFile::write(const std::string& text, std::string& error) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    if (fd_ >= 0) {
        const SignalHold hold;
        if (write_all(fd_, data, text.size())) return true;
        error = error_text("can't write", name_, errno);
        return false;
    }
    Replacement replaced;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new file never replaces one that appeared meanwhile (EEXIST): that one is then replaced.
        struct stat old {};
        const bool exists = ::stat(resolved_.c_str(), &old) == 0;
        replaced = replace_file(resolved_, data, text.size(), exists ? &old : nullptr, false);
        if (replaced.fd >= 0 || replaced.error_number != EEXIST) break;
    }
    if (replaced.fd >= 0) ::close(replaced.fd);
    if (replaced.fd < 0 || replaced.error_number != 0) {
        error = error_text("can't write", name_, replaced.error_number);
        return false;
    }
    return true;
}

}  // namespace vortane::sim
