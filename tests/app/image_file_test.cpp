/*
 * Creates an image under a clock that stands still, commits it, and checks the bytes on disk and
 * the progress text. The name appears only at the commit. The image object is released before the
 * run ends, and the captured output is examined last.
 */
#include "app/image_file.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/file.h"
#include "support/capture_platform.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using testing::path_exists;
using testing::read_file;
using testing::TempDir;

class FixedDatePlatform : public testing::CapturePlatform {
public:
    // Fixes the date in the image's tail: this time yields the "03/05/07" expected below, month
    // first.
    std::time_t utc_time() override { return 1173052800 + 3600; }  // 5 March 2007, 01:00 UTC
};

TEST(CreateImageFile, FillsWithErasedBytesAndTheResetVectorTail) {
    TempDir dir;
    FixedDatePlatform hw;
    begin_run(hw);
    auto created = create_image_file(hw, dir.file("flash.bin"), 0x80000);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->file().tell(), 0x80000);
    EXPECT_FALSE(path_exists(dir.file("flash.bin"))) << "the image has its name before its commit";
    ASSERT_EQ(commit_image_file(*created, dir.file("flash.bin"), "flash.bin").code(), 0);
    created.reset();
    end_run();

    const std::string bytes = read_file(dir.file("flash.bin"));
    ASSERT_EQ(bytes.size(), 0x80000U);
    EXPECT_EQ(bytes.substr(0, 0x7FFF0), std::string(0x7FFF0, '\xFF'));
    // The length 16 is given because the tail holds zero bytes, where a plain literal would end.
    // The literal is split so that the date's digits don't join the \xF0 escape.
    EXPECT_EQ(bytes.substr(0x7FFF0), std::string("\xEA\x5B\xE0\x00\xF0" "03/05/07" "\x00\xFC\x00", 16));

    // One figure every 1024 bytes, 100% just before the last 0xFF byte, "OK  " over it.
    const std::string& text = hw.out;
    ASSERT_EQ(text.rfind("Create image: ", 0), 0U);
    EXPECT_EQ(text.substr(14, 8), "  0%\b\b\b\b");
    const std::string tail = "100%\b\b\b\bOK  \n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    std::size_t figures = 0;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) ++figures;
    // 0x80000 / 1024 makes 512 figures.
    EXPECT_EQ(figures, 0x80000U / 1024);
}

}  // namespace
}  // namespace vortane
