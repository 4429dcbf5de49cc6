// The streamed differential update reads the file for its plan and for its write: both reads go
// through the hashes of the chunks the check passed, so a file changed after the check is never
// planned from nor programmed.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actions/chunk_hashes.h"
#include "actions/differential_update.h"
#include "actions/erase_locks.h"
#include "actions/image_fixture.h"
#include "actions/transfer.h"
#include "base/exit_codes.h"

namespace vortane::testing {
namespace {

constexpr std::size_t CHUNK = 8192;
const std::string HEADER = "<Firmware junk/>";
constexpr std::int32_t DATA_OFFSET = 0x1C0000;
constexpr std::size_t DATA_LENGTH = 3 * CHUNK + 100;

class UpdatePlanReads : public ImageRun {
protected:
    void SetUp() override {
        ImageRun::SetUp();
        data_ = pattern_bytes(DATA_LENGTH, 4);
        file_ = open_data_file("data.bin", HEADER + data_);
        auto recorded = record_chunk_hashes(*file_, "data.bin", header(), length());
        ASSERT_EQ(recorded.status().code(), EXIT_OK);
        checked_ = std::move(*recorded);
    }
    std::uint32_t header() const { return static_cast<std::uint32_t>(HEADER.size()); }
    std::int32_t length() const { return static_cast<std::int32_t>(data_.size()); }
    // The data file rewritten with one byte changed, and opened again (so that no bytes the
    // open file held in its buffer from before hide the change).
    void change_file_at(std::size_t position) {
        std::string changed = data_;
        changed[position] = static_cast<char>(~changed[position]);
        rewrite_file(changed);
    }
    void rewrite_file(const std::string& data) { file_ = open_data_file("data.bin", HEADER + data); }

    std::string data_;
    std::unique_ptr<File> file_;
    ChunkHashes checked_;
};

TEST_F(UpdatePlanReads, PiecesAtAnyOffsetAndSizeGiveTheCheckedData) {
    struct Case {
        const char* name;
        std::int32_t position;
        std::size_t size;
    };
    const Case cases[] = {
        {"the first byte", 0, 1},
        {"a whole chunk", 0, CHUNK},
        {"across a chunk edge", static_cast<std::int32_t>(CHUNK) - 5, 10},
        {"across two chunk edges", 7, 2 * CHUNK + 3},
        {"the short last chunk", static_cast<std::int32_t>(3 * CHUNK), 100},
        {"back to an earlier chunk", 1, 4},
        {"everything", 0, DATA_LENGTH},
    };
    FileDataReader reader(*file_, header(), {FlashOffset{DATA_OFFSET}, length()}, &checked_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(c.size);
        EXPECT_EQ(reader(FlashOffset{DATA_OFFSET + c.position}, bytes).code(), EXIT_OK);
        EXPECT_TRUE(std::memcmp(bytes.data(), data_.data() + c.position, c.size) == 0);
    }
    EXPECT_EQ(platform_.out, "");
    EXPECT_EQ(platform_.err, "");
}

TEST_F(UpdatePlanReads, AReadFailsWithItsOwnMessageAndStatus) {
    struct Case {
        const char* name;
        std::size_t changed_at;  // the byte changed on disk after the check; npos: none
        std::size_t truncated_to;  // the data part cut to this length; npos: whole
        std::int32_t position;
        std::size_t size;
        std::string err;
    };
    const std::size_t NONE = std::string::npos;
    const std::string changed = "\nERROR: file 'data.bin' changed during the update\n";
    const Case cases[] = {
        {"a changed byte in the piece's chunk", CHUNK + 9, NONE, static_cast<std::int32_t>(CHUNK) + 2000, 4, changed},
        {"a changed byte elsewhere in the piece's chunk", CHUNK + 9, NONE, static_cast<std::int32_t>(CHUNK) + 4000, 4, changed},
        {"a changed byte in the second chunk of the piece", 2 * CHUNK, NONE, 100, 2 * CHUNK, changed},
        {"a file cut short", NONE, 2 * CHUNK + 1, static_cast<std::int32_t>(2 * CHUNK), 10, "\nERROR: can't read file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.err.clear();
        std::string on_disk = data_;
        if (c.changed_at != NONE) on_disk[c.changed_at] = static_cast<char>(~on_disk[c.changed_at]);
        if (c.truncated_to != NONE) on_disk.resize(c.truncated_to);
        rewrite_file(on_disk);
        FileDataReader reader(*file_, header(), {FlashOffset{DATA_OFFSET}, length()}, &checked_);
        std::vector<std::uint8_t> bytes(c.size);
        EXPECT_EQ(reader(FlashOffset{DATA_OFFSET + c.position}, bytes).code(), EXIT_FILE_IO);
        EXPECT_EQ(platform_.err, c.err);
        EXPECT_EQ(platform_.out, "");
    }
}

// The plan of the whole update: a change after the check fails it with the change's message,
// before anything is erased.
TEST_F(UpdatePlanReads, APlanFromAChangedFileFailsBeforeAnyErase) {
    change_file_at(2 * CHUNK + 1);
    const std::string before = image_bytes();
    EXPECT_EQ(plan_region_update(flash(), {FlashOffset{DATA_OFFSET}, 0x40000}, length(),
                                 FileDataReader(*file_, header(), {FlashOffset{DATA_OFFSET}, length()}, &checked_))
                  .status()
                  .code(),
              EXIT_FILE_IO);
    EXPECT_EQ(platform_.err, "\nERROR: file 'data.bin' changed during the update\n");
    EXPECT_TRUE(image_bytes() == before);
}

// Planned from the checked file, then the file changes: the write stops at the changed chunk
// and programs nothing from it.
TEST_F(UpdatePlanReads, APlannedWriteStopsAtTheChangedChunk) {
    auto planned = plan_region_update(flash(), {FlashOffset{DATA_OFFSET}, 0x40000}, length(),
                                      FileDataReader(*file_, header(), {FlashOffset{DATA_OFFSET}, length()}, &checked_));
    ASSERT_EQ(planned.status().code(), EXIT_OK);
    const UpdatePlan plan = std::move(*planned);
    const std::string before = image_bytes();
    ASSERT_EQ(erase_planned(flash(), {FlashOffset{DATA_OFFSET}, 0x40000}, plan).code(), EXIT_OK);
    change_file_at(CHUNK + 1);
    platform_.out.clear();
    EXPECT_EQ(write_planned_file(flash(), {FlashOffset{DATA_OFFSET}, length()}, *file_, header(), plan, &checked_).code(),
              EXIT_FILE_IO);
    EXPECT_EQ(platform_.err, "\nERROR: file 'data.bin' changed during the update\n");
    EXPECT_EQ(platform_.out, "Write 24676 bytes: " + progress_text(length(), CHUNK, 1)) << visible(platform_.out);
    const std::string image = image_bytes();
    EXPECT_TRUE(image.compare(DATA_OFFSET, CHUNK, data_, 0, CHUNK) == 0) << "the first chunk is written";
    // A file's changed unit is not erased before its one write: it holds what it held.
    EXPECT_TRUE(image.compare(DATA_OFFSET + CHUNK, CHUNK, before, DATA_OFFSET + CHUNK, CHUNK) == 0)
        << "programmed from the changed chunk";
}

}  // namespace
}  // namespace vortane::testing
