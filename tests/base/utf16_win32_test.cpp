// Windows only: names beyond ASCII reach the file system intact, through the UTF-16 of the
// Win32 API, and come back as the same UTF-8.

#include "base/utf16_win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/file.h"
#include "support/run_binary.h"

namespace vortane {
namespace {

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsNoUtf8) {
    const std::string name = "Flash_\xC3\x84\xC3\x96\xC3\x9C_\xE2\x82\xAC_\xF0\x9F\x98\x80.bin";  // ÄÖÜ, €, an emoji
    const std::wstring wide = to_utf16(name);
    EXPECT_EQ(wide, L"Flash_\u00C4\u00D6\u00DC_\u20AC_\U0001F600.bin");
    EXPECT_EQ(to_utf8(wide), name);
    EXPECT_EQ(to_utf16("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(to_utf16(""), L"");
}

TEST(Utf16, AFileWithANameBeyondAsciiIsCreatedFoundAndDeleted) {
    testing::TempDir dir;
    const std::string name = dir.file("\xC3\x9C" "bersicht_\xC3\xB8.bin");
    auto file = File::open(name, File::Mode::CreateExclusive);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("abc", 3), 3U);
    EXPECT_TRUE(file->close());
    EXPECT_TRUE(file_exists(name));
    EXPECT_FALSE(file_exists(dir.file("Ubersicht_o.bin")));
    EXPECT_TRUE(same_file(name, name));
    EXPECT_FALSE(File::open(name, File::Mode::CreateExclusive));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(delete_file(name));
    EXPECT_FALSE(File::open(name, File::Mode::Read));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vortane
