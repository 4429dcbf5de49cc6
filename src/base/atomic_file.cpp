/*
 * Creates a file under a temporary name, then renames it to its target or removes it. commit()
 * syncs the data before the rename, so a failed sync leaves the target alone. Two flags carry the
 * state: committed_ follows the rename, discarded_ marks the file closed or handed over, and the
 * destructor relies on both through discard().
 */
#include "base/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/file_system.h"

namespace vortane {

namespace {

std::uint64_t clock_and_process() {
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ticks * 0x9E3779B97F4A7C15ULL ^ (std::uint64_t{file_system::process_id()} << 20);
}

TemporaryNameSource name_source = clock_and_process;

}  // namespace

// The process id tells concurrent runs apart, the clock and the attempt the tries of one run.
std::string temporary_name_beside(const std::string& target, unsigned attempt) {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuv";
    std::uint64_t bits = name_source() + attempt * 0xBF58476D1CE4E5B9ULL;
    char name[] = ".vt0000000000.tmp";
    // Ten digits of 5 bits each use the low 50 bits; low bits 33 give '1' (33 & 31), then '1' (33
    // >> 5).
    for (std::size_t i = 3; i < 13; ++i, bits >>= 5) name[i] = DIGITS[bits & 31U];
    return file_system::directory_prefix(target) + name;
}

void set_temporary_name_source(TemporaryNameSource source) { name_source = source ? source : clock_and_process; }

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& target) {
    constexpr unsigned ATTEMPTS = 16;
    for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string temporary = temporary_name_beside(target, attempt);
        std::unique_ptr<File> file = File::open(temporary, File::Mode::CreateExclusive);
        if (file) return std::unique_ptr<AtomicFile>(new AtomicFile(std::move(file), target, std::move(temporary)));
        // Only a taken name is worth another attempt; other errors go to the caller in errno.
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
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
    bool renamed = false;
    const bool durable = file_system::rename_into_place(temporary_, target_, replace, renamed);
    // Set even when commit() returns false after the rename, so that discard() keeps the complete
    // file.
    committed_ = renamed;
    return durable;
}

bool AtomicFile::discard() {
    if (discarded_) return true;
    discarded_ = true;
    // Read before close(), while the file is still open to be identified.
    const std::uint64_t device = file_->device();
    const std::uint64_t inode = file_->inode();
    file_->close();
    if (committed_) return true;
    return delete_own_file(temporary_, device, inode);
}

std::unique_ptr<File> AtomicFile::release() {
    if (!committed_ || discarded_) return nullptr;
    // Makes the destructor's discard() return before it uses the moved-from file_.
    discarded_ = true;
    return std::move(file_);
}

}  // namespace vortane
