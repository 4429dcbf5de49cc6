#pragma once
// What the update's compare found over the data's range, sector by sector: whether the new
// data differs from the flash there, and whether the flash's bytes there are all 0xFF. The
// compare reads each byte of the range once and notes every chunk here; the update plan then
// decides from this record instead of reading the range a second time.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/flash_range.h"

namespace vortane {

// Every byte 0xFF: the first is, and each equals the one after it (one memcmp, not a loop
// over the bytes; it stops at the first byte that is not).
[[nodiscard]] inline bool all_erased(const std::uint8_t* bytes, std::size_t size) {
    return size == 0 || (bytes[0] == 0xFF && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

class CompareRecord {
public:
    CompareRecord() = default;
    // The range the compare covers, in sectors of sector_size bytes (aligned from offset 0).
    CompareRecord(FlashRange range, std::int32_t sector_size);

    // A chunk of the range as read: the flash's bytes and the new data at [at, at + size);
    // `same` when the two are equal (as the compare found).
    void note(FlashOffset at, const std::uint8_t* present, const std::uint8_t* next, std::int32_t size, bool same);

    [[nodiscard]] FlashRange range() const { return range_; }
    [[nodiscard]] std::int32_t sector_size() const { return sector_size_; }
    // The bytes noted so far.
    [[nodiscard]] std::int64_t compared_bytes() const { return compared_; }
    // Over the part of the range in the sector that starts at `sector`: the data differs there;
    // the flash there is all 0xFF. A sector outside the range neither differs nor holds a byte.
    [[nodiscard]] bool differs(FlashOffset sector) const;
    [[nodiscard]] bool erased(FlashOffset sector) const;

private:
    [[nodiscard]] std::int64_t index_of(FlashOffset sector) const;

    FlashRange range_{FlashOffset{0}, 0};
    std::int32_t sector_size_ = 1;
    std::int64_t first_sector_ = 0;
    std::vector<std::uint8_t> flags_;
    std::int64_t compared_ = 0;
};

}  // namespace vortane
