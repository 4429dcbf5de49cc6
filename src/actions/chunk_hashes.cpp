#include "actions/chunk_hashes.h"

#include <algorithm>
#include <cerrno>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/chunk.h"

namespace vortane {

namespace {

constexpr auto HASH_CHUNK_SIZE = static_cast<std::int32_t>(CHUNK_SIZE);

// 64-bit FNV-1a: the change looked for is an accident (a file rewritten in place while the
// update runs), not an attack, and any change of a chunk alters its hash but for a chance of
// one in 2^64.
std::uint64_t hash_of(const std::uint8_t* data, std::int32_t size) {
    constexpr std::uint64_t OFFSET_BASIS = 0xCBF29CE484222325ULL;
    constexpr std::uint64_t PRIME = 0x100000001B3ULL;
    std::uint64_t hash = OFFSET_BASIS;
    for (std::int32_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * PRIME;
    return hash;
}

}  // namespace

void ChunkHashes::add(const std::uint8_t* data, std::int32_t size) {
    hashes_.push_back(hash_of(data, size));
    sizes_.push_back(size);
}

bool ChunkHashes::matches(std::int32_t position, const std::uint8_t* data, std::int32_t size) const {
    if (position < 0 || position % HASH_CHUNK_SIZE != 0) return false;
    const auto index = static_cast<std::size_t>(position / HASH_CHUNK_SIZE);
    return index < hashes_.size() && sizes_[index] == size && hashes_[index] == hash_of(data, size);
}

Result<ChunkHashes> record_chunk_hashes(File& file, const std::string& file_name, std::uint32_t header_length,
                                        std::int32_t length) {
    ChunkHashes hashes(file_name);
    if (!file.seek(header_length)) {
        report_error(errno, "can't seek file\n");
        return EXIT_FILE_IO;
    }
    Chunk chunk;
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t n = std::min(length - done, HASH_CHUNK_SIZE);
        if (file.read(chunk.data(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            report_error(errno, "can't read file\n");
            return EXIT_FILE_IO;
        }
        hashes.add(chunk.data(), n);
        done += n;
    }
    // The checks that follow read from where the open left the file: the start of the data.
    if (!file.seek(header_length)) {
        report_error(errno, "can't seek file\n");
        return EXIT_FILE_IO;
    }
    return hashes;
}

}  // namespace vortane
