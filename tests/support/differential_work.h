#pragma once
// What a differential update has to do to a chip to turn one flash content into another, at
// the least chip time, worked out byte by byte from the chip's record, independently of the
// program's plan. In each erase block the 4 KB sectors that differ; none, nothing. Otherwise
// the cheaper of: each changed sector erased (unless it is all 0xFF already) and its new
// non-0xFF bytes programmed; or the whole block erased and all its new non-0xFF bytes
// programmed (a tie keeps the sectors; a block all 0xFF is never erased). Spelt as
// vortane-sim's report spells its fields.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/chip.h"

namespace vortane::testing {

struct ErasedSpan {
    std::uint32_t start;
    std::uint32_t size;
};

struct DifferentialWork {
    std::string erased_blocks = "[]";
    std::string erased_sectors = "[]";
    std::size_t programmed_bytes = 0;
    std::uint64_t chip_busy_us = 0;  // at the data sheets' typical times
    std::vector<ErasedSpan> erased;  // in rising order
};

namespace differential_detail {

inline std::size_t non_erased(const std::string& bytes, std::uint32_t from, std::uint32_t size) {
    std::size_t count = 0;
    for (std::uint32_t i = from; i < from + size; ++i) count += static_cast<std::uint8_t>(bytes[i]) != 0xFF ? 1 : 0;
    return count;
}

inline bool erased(const std::string& bytes, std::uint32_t from, std::uint32_t size) {
    return non_erased(bytes, from, size) == 0;
}

inline void add(std::string& list, std::uint32_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%06x\"", at);
    list += (list.empty() ? "" : ", ") + std::string(text);
}

}  // namespace differential_detail

inline DifferentialWork differential_work(const Chip& chip, const std::string& before, const std::string& after) {
    using namespace differential_detail;
    DifferentialWork work;
    std::string blocks, sectors;
    const std::uint64_t byte_us = chip.byte_program_us;
    const auto sector = static_cast<std::uint32_t>(chip.sector_size);
    for (const BlockRun& run : chip.blocks) {
        for (std::int32_t at = raw(run.start); at < raw(run.end); at += run.block_size) {
            const auto start = static_cast<std::uint32_t>(at);
            const auto size = static_cast<std::uint32_t>(run.block_size);
            std::uint64_t by_sectors = 0, sector_bytes = 0;
            const std::uint64_t block_bytes = non_erased(after, start, size);
            bool changes = false;
            for (std::uint32_t s = start; s < start + size; s += sector) {
                if (before.compare(s, sector, after, s, sector) == 0) continue;
                changes = true;
                sector_bytes += non_erased(after, s, sector);
                by_sectors += (erased(before, s, sector) ? 0 : chip.sector_erase_us) + non_erased(after, s, sector) * byte_us;
            }
            if (!changes) continue;
            const std::uint64_t by_block = chip.block_erase_us + block_bytes * byte_us;
            if (erased(before, start, size) || by_sectors <= by_block) {
                for (std::uint32_t s = start; s < start + size; s += sector) {
                    if (before.compare(s, sector, after, s, sector) == 0 || erased(before, s, sector)) continue;
                    add(sectors, s);
                    work.erased.push_back({s, sector});
                }
                work.programmed_bytes += sector_bytes;
                work.chip_busy_us += by_sectors;
            } else {
                add(blocks, start);
                work.erased.push_back({start, size});
                work.programmed_bytes += block_bytes;
                work.chip_busy_us += by_block;
            }
        }
    }
    work.erased_blocks = "[" + blocks + "]";
    work.erased_sectors = "[" + sectors + "]";
    return work;
}

}  // namespace vortane::testing
