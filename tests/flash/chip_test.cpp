// The chip records checked against each other and against the chips' data sheets.
#include <gtest/gtest.h>

#include "flash/chip.h"
#include "flash/toggle_bit_protocol.h"

namespace vortane {
namespace {

// The block count is written by hand, so it checks the runs instead of being derived from them.
struct ChipCase {
    const Chip& table;
    int blocks;
};

// The 35 blocks are 31 of 64 KB up to 0x1F0000, then one of 32 KB, two of 8 KB and one of 16 KB,
// which end at 0x200000. The other two chips are uniform: 1 MB and 512 KB in 64 KB blocks give 16
// and 8.
const ChipCase CHIPS[] = {
    {SST49LF016C, 35},
    {SST49LF080A, 16},
    {SST49LF004B, 8},
};

TEST(ChipRecord, LayoutAndWindowsAreConsistent) {
    for (const ChipCase& chip : CHIPS) {
        const Chip& t = chip.table;
        SCOPED_TRACE(t.name);
        // The window ends at the top of the 32-bit address space, so its start is 0 minus the size
        // in wrapping unsigned arithmetic: 0x200000 gives 0xFFE00000.
        EXPECT_EQ(raw(t.window), 0u - static_cast<std::uint32_t>(t.size));
        // A register window of 0 stands for a chip without one. Otherwise it lies 4 MB below the
        // memory window, as 0xFFA00000 does below 0xFFE00000.
        if (raw(t.register_window) != 0) {
            EXPECT_EQ(raw(t.register_window), raw(t.window) - 0x400000u);
        }
        // The fixed command addresses are demanded only of chips that use this protocol; a chip
        // with another one may hold different values.
        if (t.protocol == &TOGGLE_BIT_PROTOCOL) {
            EXPECT_EQ(t.first_command_address, t.window + 0x5555u);
            EXPECT_EQ(t.second_command_address, t.window + 0x2AAAu);
            EXPECT_EQ(t.id_address, t.window);
        }
        // The runs cover the chip without gap or overlap, each with whole blocks made of
        // whole sectors, so every sector lies in one block.
        FlashOffset next{0};
        int blocks = 0;
        for (const BlockRun& run : t.blocks) {
            // next is the end of the run before, or 0 at first, so one comparison finds a gap, an
            // overlap and a layout that does not begin at 0.
            EXPECT_EQ(run.start, next);
            EXPECT_EQ((run.end - run.start) % run.block_size, 0);
            EXPECT_EQ(run.block_size % t.sector_size, 0);
            // Exact only because the remainder was checked above; a partial block would be dropped
            // by the division.
            blocks += (run.end - run.start) / run.block_size;
            next = run.end;
        }
        EXPECT_EQ(raw(next), t.size);
        EXPECT_EQ(blocks, chip.blocks);
        // The division drops a remainder, so the product equals the size only when whole sectors
        // fill the chip.
        EXPECT_EQ(t.size / t.sector_size * t.sector_size, t.size);
    }
}

TEST(ChipRecord, WalkingByBlockSizesVisitsEveryBlock) {
    for (const ChipCase& chip : CHIPS) {
        SCOPED_TRACE(chip.table.name);
        int blocks = 0;
        // The walk moves on by what block_size returns, so that must be above 0 for each offset
        // inside the chip. Each stop has to be the start of its own block, or the walk has slipped
        // out of step with the layout.
        for (FlashOffset offset{0}; raw(offset) < chip.table.size; offset += chip::block_size(chip.table, offset)) {
            ASSERT_EQ(raw(chip::block_start(chip.table, offset)), raw(offset));
            ++blocks;
        }
        EXPECT_EQ(blocks, chip.blocks);
    }
}

// The lookups are held as function pointers, so block and sector cases share one table and one
// loop.
struct GeometryCase {
    const char* name;
    const Chip& chip;
    FlashOffset (*start)(const Chip&, FlashOffset);
    std::int32_t (*size)(const Chip&, FlashOffset);
    std::int32_t offset;
    std::int32_t expected_start;
    std::int32_t expected_size;
};

TEST(ChipRecord, BlockOfAnOffset) {
    // The offsets sit on both sides of the boundaries: 0x1F9FFF still belongs to the 8 KB block at
    // 0x1F8000, and 0x1FA000 starts the next. An offset outside the chip gives start -1 and size
    // 0. Sector starts are rounded down to 0x1000, so 0x12345 gives 0x12000.
    const GeometryCase cases[] = {
        {"016C last 64K", SST49LF016C, chip::block_start, chip::block_size, 0x1EFFFF, 0x1E0000, 0x10000},
        {"016C 32K", SST49LF016C, chip::block_start, chip::block_size, 0x1F0000, 0x1F0000, 0x8000},
        {"016C first 8K", SST49LF016C, chip::block_start, chip::block_size, 0x1F9FFF, 0x1F8000, 0x2000},
        {"016C second 8K", SST49LF016C, chip::block_start, chip::block_size, 0x1FA000, 0x1FA000, 0x2000},
        {"016C 16K", SST49LF016C, chip::block_start, chip::block_size, 0x1FFFFF, 0x1FC000, 0x4000},
        {"016C beyond", SST49LF016C, chip::block_start, chip::block_size, 0x200000, -1, 0},
        {"016C negative", SST49LF016C, chip::block_start, chip::block_size, -1, -1, 0},
        {"004B last", SST49LF004B, chip::block_start, chip::block_size, 0x7FFFF, 0x70000, 0x10000},
        {"004B beyond", SST49LF004B, chip::block_start, chip::block_size, 0x80000, -1, 0},
        {"080A last", SST49LF080A, chip::block_start, chip::block_size, 0xFFFFF, 0xF0000, 0x10000},
        {"080A beyond", SST49LF080A, chip::block_start, chip::block_size, 0x100000, -1, 0},
        {"016C sector", SST49LF016C, chip::sector_start, chip::sector_size, 0x1FFFFF, 0x1FF000, 0x1000},
        {"016C sector beyond", SST49LF016C, chip::sector_start, chip::sector_size, 0x200000, -1, 0},
        {"004B sector", SST49LF004B, chip::sector_start, chip::sector_size, 0x12345, 0x12000, 0x1000},
        {"004B sector beyond", SST49LF004B, chip::sector_start, chip::sector_size, 0x80000, -1, 0},
        {"080A sector", SST49LF080A, chip::sector_start, chip::sector_size, 0xFFFFF, 0xFF000, 0x1000},
    };
    for (const GeometryCase& c : cases) {
        EXPECT_EQ(raw(c.start(c.chip, FlashOffset{c.offset})), c.expected_start) << c.name;
        EXPECT_EQ(c.size(c.chip, FlashOffset{c.offset}), c.expected_size) << c.name;
    }
}

// The address is the register window plus the block's offset plus 2: 0xFFA00000 + 0x1FC000 + 2 =
// 0xFFBFC002. For the 512 KB chip the register window is 0xFFB80000, and 0x70000 leads to
// 0xFFBF0002.
TEST(ChipRecord, LockRegisterAddresses) {
    EXPECT_EQ(raw(chip::lock_register_address(SST49LF016C, FlashOffset{0x1FC000})), 0xFFBFC002u);
    EXPECT_EQ(raw(chip::lock_register_address(SST49LF016C, FlashOffset{0})), 0xFFA00002u);
    EXPECT_EQ(raw(chip::lock_register_address(SST49LF004B, FlashOffset{0x70000})), 0xFFBF0002u);
}

}  // namespace
}  // namespace vortane
