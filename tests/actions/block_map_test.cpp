/*
 * Checks the text show_block_map prints for an image, and its return code of 0. Each test builds a
 * byte string, opens it as the image, maps a range and compares what platform_.out captured. The
 * output collects across calls, so a test that maps twice clears it in between. Percentages are
 * shares of the mapped blocks, not of the whole image.
 */
#include "actions/block_map.h"

#include <gtest/gtest.h>

#include "support/image_fixture.h"

namespace vortane {
namespace {

using testing::erased;
using testing::ImageFixture;
using testing::visible;

class BlockMap : public ImageFixture {};

// The offset advances by 0x10000 a line, so 32 lines from 0 end with block 31 at 1f0000h.
std::string free_lines(int first, int count, std::int32_t start) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Block %2d at %06xh: 64 KB - free\n", first + i,
                      static_cast<unsigned>(start + i * 0x10000));
        lines += line;
    }
    return lines;
}

TEST_F(BlockMap, ErasedImageIsAllFree) {
    open_image(erased(0x200000));
    EXPECT_EQ(show_block_map(flash(), {FlashOffset{0}, 0x200000}).code(), 0);
    const std::string expected = free_lines(0, 32, 0) +
                                 "Total 32 blocks with 2048 kbytes\n"
                                 "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
                                 "            and 0 bytes left space (0.0%)\n"
                                 "Free space: 32 block(s) with 2048 kbytes (100.0%)\n";
    EXPECT_EQ(platform_.out, expected) << visible(platform_.out);
    EXPECT_EQ(platform_.err, "");
}

// Only the unbroken erased run at a block's end counts as left: block 2 has 0x8000 erased bytes
// before its used one, and they are ignored. The sum is 0 + 65535 + 32767 = 98302 of 196608 bytes,
// which rounds to 50.0%.
TEST_F(BlockMap, UsedBlocksCountTheErasedBytesAtTheirEnd) {
    std::string bytes = erased(0x100000);
    bytes[0x0FFFF] = 0;            // block 0: last byte used
    bytes[0x10000] = 0;            // block 1: only the first byte used
    bytes[0x20000 + 0x8000] = 0;   // block 2: 0x7FFF bytes left
    open_image(bytes);
    EXPECT_EQ(show_block_map(flash(), {FlashOffset{0}, 0x30000}).code(), 0);
    EXPECT_EQ(platform_.out,
              "Block  0 at 000000h: 64 KB - used (0 bytes left)\n"
              "Block  1 at 010000h: 64 KB - used (65535 bytes left)\n"
              "Block  2 at 020000h: 64 KB - used (32767 bytes left)\n"
              "Total 3 blocks with 192 kbytes\n"
              "Used space: 3 block(s) with 192 kbytes (100.0%)\n"
              "            and 98302 bytes left space (50.0%)\n"
              "Free space: 0 block(s) with 0 kbytes (0.0%)\n");
}

// One byte at 12345h maps the whole block at 10000h, and numbering starts at 0 with the first
// block mapped, not with its place in the image.
TEST_F(BlockMap, RangeGrowsToWholeBlocks) {
    std::string bytes = erased(0x100000);
    for (int i = 0; i < 0x30000; ++i) bytes[static_cast<std::size_t>(i)] = 1;  // 192 KB used of 1 MB
    open_image(bytes);
    EXPECT_EQ(show_block_map(flash(), {FlashOffset{0x12345}, 1}).code(), 0);
    EXPECT_EQ(platform_.out,
              "Block  0 at 010000h: 64 KB - used (0 bytes left)\n"
              "Total 1 blocks with 64 kbytes\n"
              "Used space: 1 block(s) with 64 kbytes (100.0%)\n"
              "            and 0 bytes left space (0.0%)\n"
              "Free space: 0 block(s) with 0 kbytes (0.0%)\n");
    platform_.out.clear();
    EXPECT_EQ(show_block_map(flash(), {FlashOffset{0}, 0x100000}).code(), 0);
    // 3 of 16 blocks is 18.75%, shown with one decimal as 18.8%.
    EXPECT_NE(platform_.out.find("Used space: 3 block(s) with 192 kbytes (18.8%)\n"), std::string::npos)
        << platform_.out;
}

}  // namespace
}  // namespace vortane
