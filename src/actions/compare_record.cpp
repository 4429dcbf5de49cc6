/*
 * Turns the chunks passed to note() into two flag bits per sector, which differs() and erased()
 * later look up by sector offset. Flags start at 0 and are only ever set, so a sector not yet
 * noted reads as equal and erased; the whole range must be noted before the answers count.
 */
#include "actions/compare_record.h"

#include <algorithm>

namespace vortane {

namespace {

constexpr std::uint8_t DIFFERS = 0x01;
constexpr std::uint8_t NOT_ERASED = 0x02;

}  // namespace

CompareRecord::CompareRecord(FlashRange range, std::int32_t sector_size)
    : range_(range), sector_size_(sector_size > 0 ? sector_size : 1) {
    const std::int64_t start = raw(range.start);
    const std::int64_t end = start + std::max<std::int32_t>(range.length, 0);
    first_sector_ = start / sector_size_;
    // The last sector is the one holding the final byte: start 0x1800, length 0x1000 and
    // 0x1000-byte sectors give sectors 1 to 2, two flags. An empty range puts it one below the
    // first, giving none.
    const std::int64_t last_sector = end > start ? (end - 1) / sector_size_ : first_sector_ - 1;
    flags_.assign(static_cast<std::size_t>(last_sector - first_sector_ + 1), 0);
}

std::int64_t CompareRecord::index_of(FlashOffset sector) const {
    const std::int64_t index = raw(sector) / sector_size_ - first_sector_;
    return index >= 0 && index < static_cast<std::int64_t>(flags_.size()) ? index : -1;
}

void CompareRecord::note(FlashOffset at, const std::uint8_t* present, const std::uint8_t* next, std::int32_t size,
                         bool same) {
    compared_ += size;
    for (std::int32_t done = 0; done < size;) {
        const std::int64_t offset = std::int64_t{raw(at)} + done;
        const std::int64_t index = offset / sector_size_ - first_sector_;
        const std::int64_t sector_end = (offset / sector_size_ + 1) * sector_size_;
        // Cuts the chunk at sector borders: 0x200 bytes at 0x1F00 become 0x100 for sector 1 and
        // 0x100 for sector 2.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - done, sector_end - offset));
        if (index >= 0 && index < static_cast<std::int64_t>(flags_.size())) {
            std::uint8_t& flags = flags_[static_cast<std::size_t>(index)];
            const auto bytes = static_cast<std::size_t>(n);
            if (!same && std::memcmp(present + done, next + done, bytes) != 0) flags |= DIFFERS;
            // One used byte settles the sector, so later pieces skip the scan.
            if ((flags & NOT_ERASED) == 0 && !all_erased(present + done, bytes)) flags |= NOT_ERASED;
        }
        done += n;
    }
}

bool CompareRecord::differs(FlashOffset sector) const {
    const std::int64_t index = index_of(sector);
    return index >= 0 && (flags_[static_cast<std::size_t>(index)] & DIFFERS) != 0;
}

bool CompareRecord::erased(FlashOffset sector) const {
    const std::int64_t index = index_of(sector);
    return index < 0 || (flags_[static_cast<std::size_t>(index)] & NOT_ERASED) == 0;
}

}  // namespace vortane
