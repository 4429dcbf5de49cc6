/*
 * Checks two backends behind one flash interface: one keeps the flash in an image file, the other
 * reads it through the memory window and refuses changes. The image tests open a file through the
 * fixture, act through flash(), and then look either at what flash() reads back or at the bytes of
 * the file itself. The window test puts a recording platform underneath, so the physical addresses
 * used can be compared exactly. Failures come back as -1 from a byte read and as false from the
 * other operations.
 */
#include "flash/flash_backend.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using testing::erased;
using testing::ImageFixture;

class ImageBackendTest : public ImageFixture {};

// The offsets lie far beyond the 0x80000 bytes of the file and are still rounded down to 64 KB and
// 4 KB, so callers can't use the geometry to learn where the flash ends.
TEST_F(ImageBackendTest, GeometryIsUniformWithoutRangeCheck) {
    open_image(erased(0x80000));
    EXPECT_EQ(raw(flash().block_start(FlashOffset{0x123456})), 0x120000);
    EXPECT_EQ(raw(flash().sector_start(FlashOffset{0x123456})), 0x123000);
    EXPECT_EQ(flash().block_size(FlashOffset{0x7FFFFFFF}), 0x10000);
    EXPECT_EQ(flash().sector_size(FlashOffset{0}), 0x1000);
}

TEST_F(ImageBackendTest, ReadsStopAtTheEndOfTheFile) {
    std::string bytes = erased(0x80000);
    bytes[0x7FFFF] = 0x12;
    open_image(bytes);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7FFFF}), 0x12);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x80000}), -1);
    EXPECT_EQ(flash().read_byte(FlashOffset{-1}), -1);
    std::uint8_t data[16];
    // 0x7FFF0 + 16 is exactly the end of the file. One byte further on, the whole read fails
    // although 15 of its bytes exist.
    EXPECT_TRUE(flash().read(FlashOffset{0x7FFF0}, data, 16));
    EXPECT_FALSE(flash().read(FlashOffset{0x7FFF1}, data, 16));
}

// Single-byte reads come from a piece of the file read at once: they see every write and
// erase made since, and a file shorter than the flash still reads up to its last byte and
// fails at the first byte beyond it, as a byte-by-byte read did.
TEST_F(ImageBackendTest, ByteReadsSeeEveryChangeAndStopWhereTheFileEnds) {
    std::string bytes(0x80000, '\x11');
    open_image(bytes);
    // This read comes before the write so that its piece of the file is already held; the reads
    // after the write and the erase would show a stale piece.
    EXPECT_EQ(flash().read_byte(FlashOffset{0x1234}), 0x11);
    const std::uint8_t written[2] = {0x22, 0x33};
    ASSERT_TRUE(flash().write(FlashOffset{0x1234}, written, 2));
    EXPECT_EQ(flash().read_byte(FlashOffset{0x1234}), 0x22);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x1235}), 0x33);
    // The erase covers 0x1000 to 0x1FFF, which takes in the bytes just written and leaves 0x2000
    // as it was.
    ASSERT_TRUE(flash().erase_sector(FlashOffset{0x1000}, 0x1000));
    EXPECT_EQ(flash().read_byte(FlashOffset{0x1234}), 0xFF);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x2000}), 0x11);

    // A flash of 512 KB whose file ends 100 bytes into the last piece.
    flash_.reset();
    // The backend works on the open image, so it is let go before the image is.
    image_.reset();
    // 0x7C064 is 0x7C000 plus 100 bytes. The last of them gets a value of its own, to show that
    // the short piece is read to its very end.
    bytes.resize(0x7C064);
    bytes.back() = 0x44;
    testing::write_file(image_path(), bytes);
    image_ = File::open(image_path(), File::Mode::ReadWrite);
    ASSERT_TRUE(image_);
    // The flash size given is larger than the file, so offsets from 0x7C064 to 0x7FFFF are inside
    // the flash but have no byte behind them.
    flash_ = make_image_backend(*image_, "img.bin", 0x80000);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7C000}), 0x11);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7C063}), 0x44);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7C064}), -1);
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7FFFF}), -1);
    // Going back below the short piece must still work after the failed reads.
    EXPECT_EQ(flash().read_byte(FlashOffset{0x7BFFF}), 0x11);
}

TEST_F(ImageBackendTest, EraseWritesExactlyTheRange) {
    const std::string before(0x40000, '\x5A');
    open_image(before);
    EXPECT_TRUE(flash().erase_block(FlashOffset{0x10000}, 0x10000));
    EXPECT_TRUE(flash().erase_sector(FlashOffset{0x30000}, 0));  // writes nothing
    std::string expected = before;
    // Comparing the whole file also shows that the bytes on either side of the block, and those at
    // 0x30000, kept their 0x5A.
    expected.replace(0x10000, 0x10000, erased(0x10000));
    EXPECT_EQ(image_bytes(), expected);
}

TEST_F(ImageBackendTest, WriteLandsInTheFile) {
    open_image(erased(0x80000));
    const std::uint8_t data[3] = {1, 2, 3};
    // 0x7FFFD + 3 = 0x80000, so the write ends on the last byte. The comparison runs to the end of
    // the file, so it would also show a file that had grown.
    EXPECT_TRUE(flash().write(FlashOffset{0x7FFFD}, data, 3));
    EXPECT_EQ(image_bytes().substr(0x7FFFD), std::string("\x01\x02\x03", 3));
}

// Records the physical addresses the memory backend reads.
class RecordingPlatform : public testing::CapturePlatform {
public:
    // The fixed answer is enough, since the addresses asked for are what is tested.
    std::uint8_t phys_read8(PhysAddress physical) override {
        const std::uint32_t address = raw(physical);
        reads.push_back(address);
        return 0x42;
    }
    void phys_write8(PhysAddress address, std::uint8_t) override { writes.push_back(raw(address)); }
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
};

TEST(WindowBackend, ReadsTheWindowAndRefusesChanges) {
    RecordingPlatform hw;
    begin_run(hw);
    const auto flash = make_window_backend(hw, 0x200000);
    EXPECT_EQ(flash->read_byte(FlashOffset{0}), 0x42);
    std::uint8_t data[2];
    EXPECT_TRUE(flash->read(FlashOffset{0x1FFFFE}, data, 2));
    // A 2 MB window starts at 0xFFE00000, so offset 0x1FFFFE becomes 0xFFFFFFFE. The exact list
    // also proves that each byte is read once and in rising order.
    EXPECT_EQ(hw.reads, (std::vector<std::uint32_t>{0xFFE00000, 0xFFFFFFFE, 0xFFFFFFFF}));
    EXPECT_FALSE(flash->write(FlashOffset{0}, data, 2));
    EXPECT_FALSE(flash->erase_block(FlashOffset{0}, 0x10000));
    EXPECT_FALSE(flash->erase_sector(FlashOffset{0}, 0x1000));
    EXPECT_TRUE(hw.writes.empty());
    EXPECT_EQ(raw(flash->block_start(FlashOffset{0x1FFFFF})), 0x1F0000);
    // Closes what begin_run opened. The checks above are EXPECTs, which go on after a failure, so
    // this line is still reached.
    end_run();
}

}  // namespace
}  // namespace vortane
