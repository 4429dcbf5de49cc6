#pragma once
// What a differential update has to do to a chip to turn one flash content into another,
// worked out byte by byte from the chip's record, independently of the program's plan: in each
// erase block the 4 KB sectors that differ; none, nothing; one, that sector erased; more, the
// whole block; then the non-0xFF bytes of what was erased programmed. Spelt as vortane-sim's
// report spells its fields.

#include <cstdint>
#include <cstdio>
#include <string>

#include "flash/chip.h"

namespace vortane::testing {

struct DifferentialWork {
    std::string erased_blocks = "[]";
    std::string erased_sectors = "[]";
    std::size_t programmed_bytes = 0;
    std::uint64_t chip_busy_us = 0;  // at the data sheets' typical times
};

inline DifferentialWork differential_work(const Chip& chip, const std::string& before, const std::string& after) {
    constexpr std::uint64_t ERASE_US = 18000;
    const std::uint64_t program_us = chip.size == 0x200000 ? 7 : 14;  // SST49LF016C; the toggle-bit chips
    DifferentialWork work;
    std::string blocks, sectors;
    auto add = [](std::string& list, std::uint32_t at) {
        char text[16];
        std::snprintf(text, sizeof text, "\"0x%06x\"", at);
        list += (list.empty() ? "" : ", ") + std::string(text);
    };
    auto erase = [&](std::uint32_t from, std::uint32_t size) {
        work.chip_busy_us += ERASE_US;
        for (std::uint32_t i = from; i < from + size; ++i) {
            if (static_cast<std::uint8_t>(after[i]) != 0xFF) ++work.programmed_bytes;
        }
    };
    for (const BlockRun& run : chip.blocks) {
        for (std::int32_t block = raw(run.start); block < raw(run.end); block += run.block_size) {
            const auto start = static_cast<std::uint32_t>(block);
            const auto sector = static_cast<std::uint32_t>(chip.sector_size);
            std::uint32_t changed = 0, changed_at = 0;
            for (std::uint32_t s = start; s < start + static_cast<std::uint32_t>(run.block_size); s += sector) {
                if (before.compare(s, sector, after, s, sector) != 0) {
                    ++changed;
                    changed_at = s;
                }
            }
            if (changed == 1) {
                add(sectors, changed_at);
                erase(changed_at, sector);
            } else if (changed > 1) {
                add(blocks, start);
                erase(start, static_cast<std::uint32_t>(run.block_size));
            }
        }
    }
    work.erased_blocks = "[" + blocks + "]";
    work.erased_sectors = "[" + sectors + "]";
    work.chip_busy_us += work.programmed_bytes * program_us;
    return work;
}

}  // namespace vortane::testing
