// The chip table's self-check: every record, and the table as identification and the
// simulated panel read it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flash/chip.h"
#include "support/chip_record_check.h"

namespace vortane {
namespace {

using testing::chip_record_is_sound;
using testing::chip_table_is_sound;

// The real table is put through the same check that the tests below feed with broken input. The
// count is pinned to 3, so a chip added to the table needs this number changed too.
TEST(ChipTable, EveryRecordIsSoundAndTheProbeOrderHoldsEveryChip) {
    EXPECT_TRUE(chip_table_is_sound(chip_table(), chip_probe_order()));
    EXPECT_EQ(chip_table().size(), 3u);
}

// Leaves 0x100000 to 0x10FFFF in no run. Both runs hold whole 64 KB blocks and the last one
// reaches the chip's end, so the gap is the single defect.
constexpr BlockRun GAP[] = {{FlashOffset{0}, FlashOffset{0x100000}, 0x10000},
                            {FlashOffset{0x110000}, FlashOffset{0x200000}, 0x10000}};
// The second run starts 0x10000 before the first one ends, so the block at 0x100000 lies in both.
constexpr BlockRun OVERLAP[] = {{FlashOffset{0}, FlashOffset{0x110000}, 0x10000},
                                {FlashOffset{0x100000}, FlashOffset{0x200000}, 0x10000}};
// One 64 KB block is absent at the top: the chip goes on to 0x200000.
constexpr BlockRun SHORT[] = {{FlashOffset{0}, FlashOffset{0x1F0000}, 0x10000}};
// The first run holds 31.5 blocks (0x1F8000 / 0x10000). The second takes up exactly where it ends,
// so neither the gap check nor the end check can hide the half block.
constexpr BlockRun PARTIAL[] = {{FlashOffset{0}, FlashOffset{0x1F8000}, 0x10000},
                                {FlashOffset{0x1F8000}, FlashOffset{0x200000}, 0x8000}};
// This layout is sound in itself. It fails only together with a sector size of 0x10000, which does
// not fit in the two 0x8000 blocks at the top.
constexpr BlockRun ODD_SECTORS[] = {{FlashOffset{0}, FlashOffset{0x1F0000}, 0x10000},
                                    {FlashOffset{0x1F0000}, FlashOffset{0x200000}, 0x8000}};
constexpr BlockRun NOT_AT_ZERO[] = {{FlashOffset{0x10000}, FlashOffset{0x200000}, 0x10000}};

// One way to spoil a sound record: break_it changes a copy, and why is a piece of the message the
// check must give, so a record refused for another reason fails the test.
struct BrokenCase {
    const char* name;
    std::function<void(Chip&)> break_it;
    const char* why;
};

TEST(ChipTable, TheSelfCheckFindsABrokenRecord) {
    // Each case disturbs one rule and keeps the others where it can. A sector of 0x3000 does not
    // divide a 0x10000 block, while 0x10000 divides the whole 0x200000 and fails only against the
    // small blocks. A first run that does not start at 0 is reported as a gap, as the space before
    // it is uncovered.
    const BrokenCase cases[] = {
        {"gap", [](Chip& c) { c.blocks = GAP; }, "gap before blocks"},
        {"overlap", [](Chip& c) { c.blocks = OVERLAP; }, "blocks overlap"},
        {"short of the end", [](Chip& c) { c.blocks = SHORT; }, "do not reach the chip's end"},
        {"partial block", [](Chip& c) { c.blocks = PARTIAL; }, "partial block"},
        {"not from 0", [](Chip& c) { c.blocks = NOT_AT_ZERO; }, "gap before blocks"},
        {"no blocks", [](Chip& c) { c.blocks = {}; }, "no blocks"},
        {"sectors", [](Chip& c) { c.sector_size = 0x3000; }, "sectors do not divide"},
        {"sector runs", [](Chip& c) { c.blocks = ODD_SECTORS; c.sector_size = 0x10000; }, "sectors do not divide the blocks"},
        {"window", [](Chip& c) { c.window = PhysAddress{0xFFF00000}; }, "window"},
        {"locks without registers", [](Chip& c) { c.register_window = PhysAddress{0}; }, "register window"},
        {"command outside", [](Chip& c) { c.first_command_address = PhysAddress{0xFFC00000}; }, "first command"},
        {"banner", [](Chip& c) { c.banner = "Some flash found.\n"; }, "banner"},
        {"times", [](Chip& c) { c.block_erase_us = 0; }, "typical times"},
        {"protocol", [](Chip& c) { c.protocol = nullptr; }, "protocol"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one defect from leaking into the next.
        Chip broken = SST49LF016C;
        c.break_it(broken);
        const ::testing::AssertionResult result = chip_record_is_sound(broken);
        // The message is meaningful only for a failed check, so the test stops here if the broken
        // record passes.
        ASSERT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find(c.why), std::string::npos) << result.message();
    }
    // The unbroken record passes, so the failures above come from the changes made to the copies.
    EXPECT_TRUE(chip_record_is_sound(SST49LF016C));
}

TEST(ChipTable, TheSelfCheckFindsABrokenTable) {
    // The twin gets a name and banner of its own, which leaves the ids as what it shares with the
    // record it was copied from.
    Chip twin = SST49LF004B;
    twin.name = "SST49LF004X";
    twin.banner = "SST49LF004X 4 Mbit LPC Serial Flash found.\n";
    const Chip* const same_ids[] = {&SST49LF016C, &SST49LF004B, &twin};
    EXPECT_FALSE(chip_table_is_sound(same_ids, same_ids));
    const Chip* const table[] = {&SST49LF016C, &SST49LF080A, &SST49LF004B};
    const Chip* const missing[] = {&SST49LF016C, &SST49LF080A};
    // As long as the table, so comparing lengths would not be enough: one chip stands here twice
    // and another is absent.
    const Chip* const twice[] = {&SST49LF016C, &SST49LF080A, &SST49LF080A};
    // Holds each chip of the table once, so its order is all that can be refused.
    const Chip* const lpc_only_first[] = {&SST49LF080A, &SST49LF016C, &SST49LF004B};
    EXPECT_FALSE(chip_table_is_sound(table, missing));
    EXPECT_FALSE(chip_table_is_sound(table, twice));
    EXPECT_FALSE(chip_table_is_sound(table, lpc_only_first));
    EXPECT_TRUE(chip_table_is_sound(table, chip_probe_order()));
}

}  // namespace
}  // namespace vortane
