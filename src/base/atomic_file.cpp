#include "base/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/file_system.h"

namespace vortane {

namespace {

// A name nobody else uses, in the target's directory: the process id tells concurrent runs
// apart, the clock and a counter the attempts of one run. The exclusive creation settles any
// clash that is left.
std::string temporary_name_for(const std::string& target, unsigned attempt) {
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%lu.%llx.%u.tmp", file_system::process_id(), ticks & 0xFFFFFFULL, attempt);
    const std::string prefix = file_system::directory_prefix(target);
    return prefix + "." + target.substr(prefix.size()) + suffix;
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
    if (!file_system::rename_into_place(temporary_, target_, replace)) return false;
    committed_ = true;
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

}  // namespace vortane
