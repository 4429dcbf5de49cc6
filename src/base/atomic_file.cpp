#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace vortane {

namespace {

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string base_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A name nobody else uses: the process id tells concurrent runs apart, the clock and a counter
// the attempts of one run. The exclusive creation settles any clash that is left.
std::string temporary_name_for(const std::string& target, unsigned attempt) {
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%llx.%u.tmp", static_cast<long>(::getpid()), ticks & 0xFFFFFFULL,
                  attempt);
    const std::string directory = directory_of(target);
    const std::string prefix = directory == "." && target.find('/') == std::string::npos ? "" : directory + "/";
    return prefix + "." + base_of(target) + suffix;
}

// Makes the rename itself durable: the directory entry is on the disk, not only the data.
void sync_directory(const std::string& name) {
    const int fd = ::open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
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

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& target) {
    constexpr unsigned ATTEMPTS = 16;
    for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string temporary = temporary_name_for(target, attempt);
        std::unique_ptr<File> file = File::open(temporary, File::Mode::CreateExclusive);
        if (file) return std::unique_ptr<AtomicFile>(new AtomicFile(std::move(file), target, std::move(temporary)));
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

AtomicFile::AtomicFile(std::unique_ptr<File> file, std::string target, std::string temporary)
    : file_(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)) {}

AtomicFile::~AtomicFile() { (void)discard(); }

bool AtomicFile::commit(bool replace) {
    if (committed_ || discarded_) {
        errno = EINVAL;
        return false;
    }
    if (!file_->sync()) return false;
    const bool renamed = replace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                                 : rename_no_replace(temporary_, target_);
    if (!renamed) return false;
    committed_ = true;
    sync_directory(target_);
    return true;
}

bool AtomicFile::discard() {
    if (discarded_) return true;
    discarded_ = true;
    const std::uint64_t device = file_->device();
    const std::uint64_t inode = file_->inode();
    file_->close();
    if (committed_) return true;
    return delete_own_file(temporary_, device, inode);
}

std::unique_ptr<File> AtomicFile::release() {
    if (!committed_ || discarded_) return nullptr;
    discarded_ = true;
    return std::move(file_);
}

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
