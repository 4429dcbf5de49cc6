#include "actions/erase_locks.h"

#include <gtest/gtest.h>

#include "support/image_fixture.h"

namespace vortane {
namespace {

using testing::erased;
using testing::ImageFixture;
using testing::visible;

class EraseImage : public ImageFixture {};

TEST_F(EraseImage, LocksPrintNothingOnAnImage) {
    open_image(erased(0x80000));
    EXPECT_EQ(set_block_locks(flash(), 0x1234, 0x100, LockDirection::Unlock), 0);
    EXPECT_EQ(set_block_locks(flash(), 0x1234, 0x100, LockDirection::Lock), 0);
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
        EXPECT_EQ(erase_sectors(flash(), c.offset, c.length), 0) << c.name;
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
    EXPECT_EQ(erase_blocks(flash(), 0x1C0000, 0x40000), 0);
    EXPECT_EQ(platform_.out, "Erase 262144 bytes:  25%\b\b\b\b 50%\b\b\b\b 75%\b\b\b\b100%\b\b\b\bOK  \n");
    std::string expected = before;
    expected.replace(0x1C0000, 0x40000, erased(0x40000));
    EXPECT_EQ(image_bytes(), expected);
}

}  // namespace
}  // namespace vortane
