// The simulator's flash file: one run at a time holds it, and its writes leave no
// temporary file behind.
#include "flash_file.h"
#include "report_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vortane::sim {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Opens several flash file objects on one path in a temporary directory to check who may hold the
// file, what it contains after each write and which names are left beside it. All the objects live
// in one process, so the lock has to work between two objects and not just between two processes.
// A successful open takes the lock, a write keeps it and destroying the object releases it. The
// directory listing is sorted, since the file system gives its entries in no fixed order.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Passed to open as the flash size, and also the length of every image written here, so file and
// chip size agree.
constexpr std::size_t SIZE = 4096;
const std::string CHIP = "sst49lf016c";

TEST(FlashFile, OneRunAtATimeHoldsTheFile) {
    TempDir dir;
    const std::string path = dir.file("flash.bin");
    write_file(path, std::string(SIZE, 'a'));
    std::string error;
    // Held by a pointer so that the test can destroy it halfway, which stands for the end of the
    // first run.
    auto first = std::make_unique<FlashFile>();
    ASSERT_EQ(first->open(path, SIZE, CHIP, error), FlashFile::Opened::Existing) << error;

    FlashFile second;
    EXPECT_EQ(second.open(path, SIZE, CHIP, error), FlashFile::Opened::InUse) << "while the first holds it";

    // The write-back replaces the file by a new one; the lock goes with it.
    ASSERT_TRUE(first->write(std::vector<std::uint8_t>(SIZE, 'b'), error)) << error;
    // A lock on the replaced file would no longer guard this path. A new object opens the path
    // afresh and so meets the lock on the new file.
    FlashFile third;
    EXPECT_EQ(third.open(path, SIZE, CHIP, error), FlashFile::Opened::InUse) << "after the first one's write-back";
    EXPECT_EQ(read_file(path), std::string(SIZE, 'b'));

    // Releases the lock. The second and third objects still exist at this point, so the next open
    // also shows that a refused open holds nothing.
    first.reset();
    FlashFile fourth;
    ASSERT_EQ(fourth.open(path, SIZE, CHIP, error), FlashFile::Opened::Existing) << "once the first run ended";
    EXPECT_EQ(fourth.contents(), std::vector<std::uint8_t>(SIZE, 'b'));
    // Checked while the fourth object is open: the lock leaves no extra file in the directory.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"flash.bin"});
}

TEST(FlashFile, AMissingFileIsCreatedErasedAndLocked) {
    TempDir dir;
    const std::string path = dir.file("new.bin");
    std::string error;
    FlashFile first;
    ASSERT_EQ(first.open(path, SIZE, CHIP, error), FlashFile::Opened::Created) << error;
    // The erased image, all 0xFF, is on disk as soon as open returns, before any call to write.
    EXPECT_EQ(read_file(path), std::string(SIZE, '\xff'));
    FlashFile second;
    EXPECT_EQ(second.open(path, SIZE, CHIP, error), FlashFile::Opened::InUse);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.bin"});
}

TEST(FlashFile, WritesLeaveNoTemporaryFile) {
    TempDir dir;
    std::string error;
    FlashFile flash;
    ASSERT_EQ(flash.open(dir.file("flash.bin"), SIZE, CHIP, error), FlashFile::Opened::Created) << error;
    // Three writes through one open object: each replaces the file again, and the last, 'z', is
    // what must remain.
    for (const char fill : {'x', 'y', 'z'}) {
        ASSERT_TRUE(flash.write(std::vector<std::uint8_t>(SIZE, static_cast<std::uint8_t>(fill)), error)) << error;
    }
    ReportFile report;
    // The report is prepared before it is written; a path that cannot be used is already refused
    // at this step, as shown below.
    ASSERT_TRUE(report.prepare(dir.file("report.json"), error)) << error;
    ASSERT_TRUE(report.write("{}\n", error)) << error;
    EXPECT_EQ(read_file(dir.file("flash.bin")), std::string(SIZE, 'z'));
    EXPECT_EQ(read_file(dir.file("report.json")), "{}\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"flash.bin", "report.json"}));

    // A file that cannot be made (no such directory) is refused, says why and leaves nothing.
    ReportFile elsewhere_report;
    EXPECT_FALSE(elsewhere_report.prepare(dir.file("gone/report.json"), error));
    // The whole text is compared, so a failing call must replace what error holds and not append
    // to it. The same string is used again for the flash file below.
    EXPECT_EQ(error, "can't write '" + dir.file("gone/report.json") + "': No such file or directory");
    FlashFile elsewhere;
    // Failed is kept apart from InUse: here no other object holds the file, it just cannot be
    // created.
    EXPECT_EQ(elsewhere.open(dir.file("gone/flash.bin"), SIZE, CHIP, error), FlashFile::Opened::Failed);
    EXPECT_EQ(error, "can't create '" + dir.file("gone/flash.bin") + "': No such file or directory");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"flash.bin", "report.json"}));
}

}  // namespace
}  // namespace vortane::sim
