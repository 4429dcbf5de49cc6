/*
 * Exercises File on real files in a temporary directory: reads, buffered writes, seeks and the
 * open modes. Reads and writes share one position, so the tests seek before changing place.
 * Results are compared with a string built in memory, and errno is checked straight after the call
 * that sets it.
 */
#include "base/file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/run_binary.h"

namespace vortane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is (1792 +
// 1) & 0xFF = 1. Data taken from a place 256 bytes off would therefore show.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(File, ByteReadsInAnyOrderMatchTheFile) {
    TempDir dir;
    const std::string bytes = pattern(200000);
    write_file(dir.file("f"), bytes);
    auto file = File::open(dir.file("f"), File::Mode::Read);
    ASSERT_TRUE(file);
    // Backwards, as the block map's use scan reads, across cache windows.
    for (std::int64_t i = static_cast<std::int64_t>(bytes.size()) - 1; i >= 0; i -= 997) {
        ASSERT_TRUE(file->seek(i));
        std::uint8_t byte = 0;
        ASSERT_EQ(file->read(&byte, 1), 1U) << "at " << i;
        ASSERT_EQ(byte, static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)])) << "at " << i;
    }
    // A large read straight through, from an odd position.
    std::string big(150001, '\0');
    ASSERT_TRUE(file->seek(3));
    // 3 + 150001 lies within the 200000 bytes, so the full count is due.
    ASSERT_EQ(file->read(big.data(), big.size()), big.size());
    EXPECT_EQ(big, bytes.substr(3, big.size()));
}

// A short count with errno zero means the end of the file, which lets a caller tell it from a
// failed read. Setting EIO beforehand proves that read clears it.
TEST(File, ReadAtTheEndStopsShortWithErrnoZero) {
    TempDir dir;
    write_file(dir.file("f"), "abc");
    auto file = File::open(dir.file("f"), File::Mode::Read);
    ASSERT_TRUE(file);
    char data[8] = {};
    errno = EIO;
    EXPECT_EQ(file->read(data, sizeof data), 3U);
    EXPECT_EQ(errno, 0);
    errno = EIO;
    EXPECT_EQ(file->read(data, 1), 0U);
    EXPECT_EQ(errno, 0);
    // A negative position is refused.
    EXPECT_FALSE(file->seek(-1));
}

// The one-byte writes cover 70000 to 74999. Reading two bytes at 74999 takes the last "y" and the
// first untouched "x", so it must combine pending data with what the file already held.
TEST(File, WritesAndReadsInterleaveAtAbsolutePositions) {
    TempDir dir;
    write_file(dir.file("f"), std::string(100000, 'x'));
    auto file = File::open(dir.file("f"), File::Mode::ReadWrite);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->seek(70000));
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(file->write("y", 1), 1U);  // buffered
    char seen[2] = {};
    ASSERT_TRUE(file->seek(74999));
    ASSERT_EQ(file->read(seen, 2), 2U);  // sees the pending writes
    EXPECT_EQ(std::string(seen, 2), "yx");
    ASSERT_TRUE(file->seek(10));
    ASSERT_EQ(file->write("zz", 2), 2U);
    // Both writes fall inside the file, so its size stays the same.
    EXPECT_EQ(file->size(), 100000);
    // Closing comes before read_file, which looks at the file by name and needs the pending bytes
    // written out.
    ASSERT_TRUE(file->close());
    std::string expected(100000, 'x');
    expected.replace(70000, 5000, std::string(5000, 'y'));
    expected.replace(10, 2, "zz");
    EXPECT_EQ(read_file(dir.file("f")), expected);
}

// CreateExclusive refuses a name that exists, whereas Create empties the file behind it.
TEST(File, OpenModes) {
    TempDir dir;
    EXPECT_FALSE(File::open(dir.file("missing"), File::Mode::Read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(File::open(dir.path(), File::Mode::Read));  // a directory is no file
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(File::open(dir.path(), File::Mode::ReadWrite));
    write_file(dir.file("old"), "old");
    EXPECT_FALSE(File::open(dir.file("old"), File::Mode::CreateExclusive));
    EXPECT_EQ(errno, EEXIST);
    auto truncated = File::open(dir.file("old"), File::Mode::Create);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->size(), 0);
    EXPECT_TRUE(file_exists(dir.file("old")));
    // The name goes while `truncated` still has the file open.
    EXPECT_TRUE(delete_file(dir.file("old")));
    EXPECT_FALSE(file_exists(dir.file("old")));
}

}  // namespace
}  // namespace vortane
