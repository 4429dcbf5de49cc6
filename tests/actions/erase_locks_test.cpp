#include "actions/erase_locks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "actions/block_map.h"
#include "actions/update_plan.h"
#include "base/exit_codes.h"
#include "flash/chip.h"
#include "flash/flash_backend.h"
#include "flash/hardware_access.h"
#include "support/image_fixture.h"
#include "support/run_binary.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::erased;
using testing::ImageFixture;
using testing::visible;

// The erase step of an update in which the data changes in every block of the range: one block
// erase a block, at the backend's block bounds.
Status erase_every_block(FlashBackend& flash, FlashOffset offset, std::int32_t length) {
    UpdatePlan plan;
    for (FlashOffset at = offset; raw(at) < raw(offset) + length;) {
        const std::int32_t size = flash.block_size(at);
        if (size <= 0) break;
        const FlashOffset start = flash.block_start(at);
        plan.erases.push_back({EraseKind::Block, start, size});
        at = start + size;
    }
    return erase_planned(flash, {offset, length}, plan);
}

class EraseImage : public ImageFixture {};

TEST_F(EraseImage, LocksPrintNothingOnAnImage) {
    open_image(erased(0x80000));
    EXPECT_EQ(set_block_locks(flash(), {FlashOffset{0x1234}, 0x100}, LockDirection::Unlock).code(), 0);
    EXPECT_EQ(set_block_locks(flash(), {FlashOffset{0x1234}, 0x100}, LockDirection::Lock).code(), 0);
    EXPECT_EQ(platform_.out, "");
}

struct SectorCase {
    const char* name;
    std::int32_t offset;
    std::int32_t length;
    const char* output;
    std::int32_t erased_from;
    std::int32_t erased_to;  // exclusive
};

TEST_F(EraseImage, SectorsCoverTheRange) {
    const SectorCase cases[] = {
        {"one byte", 0x20000, 1, "Erase 1 bytes: OK  \n", 0x20000, 0x21000},
        {"grown start", 0x20800, 1000, "Erase 3048 bytes: OK  \n", 0x20000, 0x21000},
        {"two whole sectors", 0x3000, 0x2000, "Erase 8192 bytes:  50%\b\b\b\b100%\b\b\b\bOK  \n", 0x3000, 0x5000},
        {"into a third", 0x3000, 0x2001, "Erase 8193 bytes:  49%\b\b\b\b 99%\b\b\b\bOK  \n", 0x3000, 0x6000},
    };
    for (const SectorCase& c : cases) {
        const std::string before(0x80000, '\x11');
        open_image(before);
        EXPECT_EQ(erase_sectors(flash(), {FlashOffset{c.offset}, c.length}).code(), 0) << c.name;
        EXPECT_EQ(platform_.out, c.output) << c.name << ": " << visible(platform_.out);
        std::string expected = before;
        expected.replace(static_cast<std::size_t>(c.erased_from), static_cast<std::size_t>(c.erased_to - c.erased_from),
                         erased(static_cast<std::size_t>(c.erased_to - c.erased_from)));
        EXPECT_EQ(image_bytes(), expected) << c.name;
        TearDown();
        platform_.out.clear();
    }
}

TEST_F(EraseImage, BlocksCoverTheRange) {
    const std::string before(0x200000, '\x22');
    open_image(before);
    EXPECT_EQ(erase_every_block(flash(), FlashOffset{0x1C0000}, 0x40000).code(), 0);
    EXPECT_EQ(platform_.out, "Erase 262144 bytes:  25%\b\b\b\b 50%\b\b\b\b 75%\b\b\b\b100%\b\b\b\bOK  \n");
    std::string expected = before;
    expected.replace(0x1C0000, 0x40000, erased(0x40000));
    EXPECT_EQ(image_bytes(), expected);
}

}  // namespace
}  // namespace vortane

// The block map, the lock walk and the erases on the SST49LF016C, whose blocks shrink at the top
// of the chip: the range grows down to a unit start, a progress figure follows each unit only
// while the range has not been passed, and an offset the chip does not have ends the walk with
// status 2 and the walk's own text (the block map says "size or start", the others "size").
namespace vortane::testing {
namespace {

constexpr const char* CHIP_LINE = "SST49LF016C 16 Mbit LPC Serial Flash found.\n";

// A 016C panel with every block open and the platform protection lifted, so that whatever a
// walk does is its own doing.
class Walk016C : public ::testing::Test {
protected:
    static sim::SimConfig open_chip() {
        sim::SimConfig config;
        config.locks = 0x00;
        return config;
    }
    Walk016C() : panel_(open_chip()), run_(panel_) {
        EXPECT_TRUE(panel_.set_rom_write_protection(false));
        panel_.drive_gpio20(true);
    }

    TestPanel panel_;
    PanelRun run_;
    std::unique_ptr<FlashBackend> flash_ = make_chip_backend(panel_, SST49LF016C);
};

TEST_F(Walk016C, OffsetsTheChipDoesNotHaveEndTheWalkWithStatus2) {
    struct Case {
        const char* name;
        std::function<Status()> walk;
        std::string out;
        std::string err;
    };
    const std::string used_top_block = "Block  0 at 1fc000h: 16 KB - used (0 bytes left)\n";
    const Case cases[] = {
        {"map from beyond the chip", [this] { return show_block_map(*flash_, {FlashOffset{0x200000}, 1}); }, CHIP_LINE,
         "\nERROR: can't get Flash block start -\noffset 200000h out of range\n"},
        {"map running past the chip", [this] { return show_block_map(*flash_, {FlashOffset{0x1FC000}, 0x8000}); },
         CHIP_LINE + used_top_block, "\nERROR: can't get Flash block size or start -\noffset 200000h out of range\n"},
        {"locks from beyond the chip", [this] { return set_block_locks(*flash_, {FlashOffset{0x200000}, 1}, LockDirection::Unlock); }, "",
         "\nERROR: can't get Flash block start -\noffset 200000h out of range\n"},
        {"locks running past the chip", [this] { return set_block_locks(*flash_, {FlashOffset{0x1FC000}, 0x8000}, LockDirection::Lock); },
         "Locking 32768 bytes:  50%\b\b\b\b", "\nERROR: can't get Flash block size -\noffset 200000h out of range\n"},
        {"blocks from beyond the chip", [this] { return erase_every_block(*flash_, FlashOffset{0x200000}, 1); }, "",
         "\nERROR: can't get Flash block start -\noffset 200000h out of range\n"},
        {"blocks running past the chip", [this] { return erase_every_block(*flash_, FlashOffset{0x1FC000}, 0x8000); }, "Erase 32768 bytes:  50%\b\b\b\b",
         "\nERROR: can't get Flash block size -\noffset 200000h out of range\n"},
        {"sectors from beyond the chip", [this] { return erase_sectors(*flash_, {FlashOffset{0x200000}, 1}); }, "",
         "\nERROR: can't get Flash sector start -\noffset 200000h out of range\n"},
        {"sectors running past the chip", [this] { return erase_sectors(*flash_, {FlashOffset{0x1FF000}, 0x2000}); }, "Erase 8192 bytes:  50%\b\b\b\b",
         "\nERROR: can't get Flash sector size -\noffset 200000h out of range\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the fixture set it: the lock walk before put the protection and the top block's
        // lock back (an erase of a protected chip would fail its read-back first).
        EXPECT_TRUE(panel_.set_rom_write_protection(false));
        panel_.drive_gpio20(true);
        flash_->write_lock_register(FlashOffset{0x1FC000}, 0);
        panel_.out.clear();
        panel_.err.clear();
        EXPECT_EQ(c.walk().code(), EXIT_FATAL);
        EXPECT_EQ(visible(panel_.out), visible(c.out));
        EXPECT_EQ(visible(panel_.err), visible(c.err));
    }
}

TEST_F(Walk016C, EraseOfTheTopBlocksShowsAFigureAfterEach) {
    EXPECT_EQ(erase_every_block(*flash_, FlashOffset{0x1F0000}, 0x10000).code(), EXIT_OK);
    EXPECT_EQ(visible(panel_.out), visible("Erase 65536 bytes:  50%\b\b\b\b 62%\b\b\b\b 75%\b\b\b\b100%\b\b\b\bOK  \n"));
    EXPECT_EQ(panel_.err, "");
    EXPECT_EQ(flash_->read_byte(FlashOffset{0x1EFFFF}), FRESH_CHIP_FILL) << "the block below stays";
    for (std::int32_t at = 0x1F0000; at < 0x200000; ++at) {
        ASSERT_EQ(flash_->read_byte(FlashOffset{at}), 0xFF) << std::hex << at;
    }
}

TEST_F(Walk016C, LocksOfARangeEndingInsideABlockCoverItWholeWithoutAFigureBeyondTheRange) {
    // From 1f9000h: grown down to the 8 KB block at 1f8000h (12288 bytes); the second 8 KB block
    // passes the range, so its figure is not shown.
    EXPECT_EQ(set_block_locks(*flash_, {FlashOffset{0x1F9000}, 0x2000}, LockDirection::Lock).code(), EXIT_OK);
    EXPECT_EQ(visible(panel_.out), visible("Locking 12288 bytes:  66%\b\b\b\bOK  \n"));
    EXPECT_EQ(panel_.err, "");
    EXPECT_EQ(flash_->read_lock_register(FlashOffset{0x1F0000}), 0);
    EXPECT_EQ(flash_->read_lock_register(FlashOffset{0x1F8000}), 1);
    EXPECT_EQ(flash_->read_lock_register(FlashOffset{0x1FA000}), 1);
    EXPECT_EQ(flash_->read_lock_register(FlashOffset{0x1FC000}), 0);
}

}  // namespace
}  // namespace vortane::testing
