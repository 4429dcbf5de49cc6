#include "base/private_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/atomic_file.h"

namespace vortane {

namespace {

constexpr std::size_t PIECE = 256 * 1024;

// A file of a temporary name in the directory, its name removed at once; nullptr, errno set.
std::unique_ptr<File> named_then_removed(const std::string& prefix) {
    constexpr unsigned ATTEMPTS = 16;
    for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::string name = temporary_name_beside(prefix + "x", attempt);
        std::unique_ptr<File> file = File::open(name, File::Mode::CreateExclusive);
        if (!file) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (delete_own_file(name, file->device(), file->inode())) return file;
        return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

std::unique_ptr<File> empty_private_file(const std::string& prefix) {
    std::unique_ptr<File> file = File::create_unnamed(prefix);
    if (file || errno != ENOTSUP) return file;
    return named_then_removed(prefix);
}

// Copies up to size bytes, each piece read back from the copy (a write the disk lost would
// otherwise become the data); false with `read_failed` when the source failed, else when the
// copy did (errno set either way; EIO for a piece that came back different).
bool copy_bytes(File& source, File& copy, std::int64_t size, bool& read_failed) {
    std::vector<std::uint8_t> piece(PIECE);
    std::vector<std::uint8_t> back(PIECE);
    if (!source.seek(0)) {
        read_failed = true;
        return false;
    }
    for (std::int64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, PIECE));
        const std::size_t got = source.read(piece.data(), want);
        if (got < want && errno != 0) {
            read_failed = true;
            return false;
        }
        if (got > 0) {
            if (copy.write(piece.data(), got) != got || !copy.flush() || !copy.seek(done)) return false;
            if (copy.read(back.data(), got) != got || std::memcmp(piece.data(), back.data(), got) != 0) {
                if (errno == 0) errno = EIO;
                return false;
            }
        }
        done += static_cast<std::int64_t>(got);
        if (got < want) break;  // the end of the source
    }
    return copy.flush() && copy.seek(0);
}

}  // namespace

CopyResult make_private_copy(File& source, std::int64_t size, const std::vector<std::string>& directories,
                             std::unique_ptr<File>& copy) {
    int last_error = ENOENT;
    for (const std::string& prefix : directories) {
        std::unique_ptr<File> candidate = empty_private_file(prefix);
        if (!candidate) {
            last_error = errno;
            continue;
        }
        bool read_failed = false;
        if (copy_bytes(source, *candidate, size, read_failed)) {
            copy = std::move(candidate);
            return CopyResult::Made;
        }
        last_error = errno;
        if (read_failed) {
            errno = last_error;
            return CopyResult::ReadFailed;
        }
    }
    errno = last_error;
    return CopyResult::NoCopy;
}

}  // namespace vortane
