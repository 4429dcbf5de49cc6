#pragma once
// The self-check of chip records: what every record must hold for the program's operations
// and the simulated panel's chip models (built from the record) to agree on the chip.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <utility>

#include "flash/chip.h"

namespace vortane::testing {

// One record: the blocks tile the chip from 0 to its size without gap or overlap, in whole
// blocks made of whole sectors; the windows sit where the chip's size puts them; a protocol
// with every operation, locks with a register window and none without, typical times set.
inline ::testing::AssertionResult chip_record_is_sound(const Chip& chip) {
    auto fail = [&chip](const std::string& why) {
        return ::testing::AssertionFailure() << (chip.name != nullptr ? chip.name : "(no name)") << ": " << why;
    };
    if (chip.name == nullptr || *chip.name == '\0') return fail("no name");
    if (chip.banner == nullptr || std::string(chip.banner).rfind(chip.name, 0) != 0) return fail("banner without the name");
    if (chip.size <= 0) return fail("no size");
    if (raw(chip.window) != 0u - static_cast<std::uint32_t>(chip.size)) return fail("window not at 4 GB - size");
    if (chip.protocol == nullptr || chip.protocol->detect == nullptr || chip.protocol->program == nullptr ||
        chip.protocol->erase_block == nullptr || chip.protocol->erase_sector == nullptr) {
        return fail("protocol incomplete");
    }
    if (raw(chip.first_command_address) < raw(chip.window)) return fail("first command address outside the window");
    if (raw(chip.second_command_address) != 0 && raw(chip.second_command_address) < raw(chip.window)) {
        return fail("second command address outside the window");
    }
    if ((chip.locks == LockKind::None) != (raw(chip.register_window) == 0)) {
        return fail("block locking and register window disagree");
    }
    if (chip.sector_size <= 0 || chip.size % chip.sector_size != 0) return fail("sectors do not divide the chip");
    if (chip.blocks.empty()) return fail("no blocks");
    FlashOffset next{0};
    for (const BlockRun& run : chip.blocks) {
        const std::string at = " at " + std::to_string(raw(run.start));
        if (run.start != next) return fail((run.start < next ? "blocks overlap" : "gap before blocks") + at);
        if (run.block_size <= 0 || run.end <= run.start) return fail("empty block run" + at);
        if ((run.end - run.start) % run.block_size != 0) return fail("partial block" + at);
        if (run.block_size % chip.sector_size != 0) return fail("sectors do not divide the blocks" + at);
        next = run.end;
    }
    if (raw(next) != chip.size) return fail("blocks do not reach the chip's end");
    if (chip.byte_program_us == 0 || chip.sector_erase_us == 0 || chip.block_erase_us == 0) {
        return fail("typical times missing");
    }
    return ::testing::AssertionSuccess();
}

// The table: every record sound, names and ID pairs unique, the probe order holding every
// chip once and nothing else, the chips found only in LPC ROM cycles last (the boot location
// is switched for them).
inline ::testing::AssertionResult chip_table_is_sound(std::span<const Chip* const> table,
                                                      std::span<const Chip* const> probe_order) {
    std::set<std::string> names;
    std::set<std::pair<int, int>> ids;
    for (const Chip* chip : table) {
        if (::testing::AssertionResult sound = chip_record_is_sound(*chip); !sound) return sound;
        if (!names.insert(chip->name).second) return ::testing::AssertionFailure() << chip->name << ": name twice";
        if (!ids.insert({chip->manufacturer_id, chip->device_id}).second) {
            return ::testing::AssertionFailure() << chip->name << ": IDs of another chip";
        }
    }
    const std::set<const Chip*> in_table(table.begin(), table.end());
    const std::set<const Chip*> probed(probe_order.begin(), probe_order.end());
    if (probed != in_table || probe_order.size() != table.size()) {
        return ::testing::AssertionFailure() << "the probe order does not hold every chip once";
    }
    bool lpc_only_seen = false;
    for (const Chip* chip : probe_order) {
        if (lpc_only_seen && !chip->lpc_rom_cycles_only) {
            return ::testing::AssertionFailure() << chip->name << ": probed after a chip found in LPC ROM cycles only";
        }
        lpc_only_seen = lpc_only_seen || chip->lpc_rom_cycles_only;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vortane::testing
