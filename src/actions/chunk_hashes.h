#pragma once
// Fingerprints of a firmware file's data, one per 8192-byte chunk, for the streamed update:
// it reads the file again for the compare, the write and the verify, and each of those reads
// must bring the very bytes that were checked. A chunk that hashes differently was changed on
// the disk after the check, and is never programmed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace vortane {

class File;

class ChunkHashes {
public:
    // file_name: the file the hashes are of, for the message when it changed.
    explicit ChunkHashes(std::string file_name = {}) : file_name_(std::move(file_name)) {}
    void clear() {
        hashes_.clear();
        sizes_.clear();
    }
    [[nodiscard]] const std::string& file_name() const { return file_name_; }
    void add(const std::uint8_t* data, std::int32_t size);
    // True when the chunk at that position of the data (a multiple of the chunk size) holds
    // the bytes that were recorded for it.
    [[nodiscard]] bool matches(std::int32_t position, const std::uint8_t* data, std::int32_t size) const;

private:
    std::string file_name_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::int32_t> sizes_;
};

// Reads the data part of the file of that name chunk by chunk and records each chunk's hash,
// and leaves the file at the start of its data. Prints nothing but an error: "can't seek
// file" or "can't read file" (5).
Result<ChunkHashes> record_chunk_hashes(File& file, const std::string& file_name, std::uint32_t header_length,
                                        std::int32_t length);

}  // namespace vortane
