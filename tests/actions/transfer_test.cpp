// The transfer steps of update, verify and save, each from a file and from the file buffer:
// chunking, progress, the first difference, and every failure message.

#include "actions/transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "actions/image_fixture.h"
#include "actions/update_plan.h"
#include "base/exit_codes.h"

namespace vortane::testing {
namespace {

constexpr std::int32_t BIOS_OFFSET = 0x1C0000;
constexpr std::size_t CHUNK = 8192;
// In front of the data in the file variant, so that a step that forgets to seek past it shows.
const std::string HEADER = "<Firmware junk/>";

enum class Source { Buffer, File };

// The plan of an update whose every data byte changes and whose units need no erase: one
// program over the whole range, so that the write step writes all the data, chunk by chunk.
UpdatePlan whole_range_plan(std::int32_t offset, std::int32_t length) {
    UpdatePlan plan;
    plan.programs.push_back({FlashOffset{offset}, length, {}});
    return plan;
}

std::string source_name(const ::testing::TestParamInfo<Source>& info) {
    return info.param == Source::Buffer ? "FromBuffer" : "FromFile";
}

// Runs each step from the parameter's source: the data in memory, or a file holding a header
// and the data.
class TransferStep : public ImageRun, public ::testing::WithParamInterface<Source> {
protected:
    void use_data(const std::string& data) {
        data_ = data;
        file_ = open_data_file("data.bin", HEADER + data);
    }
    bool from_file() const { return GetParam() == Source::File; }
    std::int32_t length() const { return static_cast<std::int32_t>(data_.size()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_.data()); }
    std::uint32_t header_length() const { return static_cast<std::uint32_t>(HEADER.size()); }

    int compare(std::int32_t offset, bool& needs_update) {
        const auto compared = from_file() ? compare_file_with_flash(flash(), found_, {FlashOffset{offset}, length()}, *file_, header_length())
                                          : compare_buffer_with_flash(flash(), found_, {FlashOffset{offset}, length()}, bytes());
        if (compared.ok()) needs_update = *compared;
        return compared.status().code();
    }
    int write(std::int32_t offset) {
        const UpdatePlan plan = whole_range_plan(offset, length());
        return (from_file() ? write_planned_file(flash(), {FlashOffset{offset}, length()}, *file_, header_length(), plan)
                            : write_planned_buffer(flash(), {FlashOffset{offset}, length()}, bytes(), plan))
            .code();
    }
    int verify(std::int32_t offset) {
        return (from_file() ? verify_file_with_flash(flash(), found_, {FlashOffset{offset}, length()}, *file_, header_length())
                            : verify_buffer_with_flash(flash(), found_, {FlashOffset{offset}, length()}, bytes()))
            .code();
    }
    // Puts the data into the image at the offset, as a finished update would have left it.
    void place_in_image(std::int32_t offset, const std::string& data) {
        std::string image = image_bytes();
        image.replace(static_cast<std::size_t>(offset), data.size(), data);
        set_image(image);
    }

    std::string data_;
    std::unique_ptr<File> file_;
    TransferFacts found_;
};

TEST_P(TransferStep, CompareStopsAtTheFirstDifferingChunkAndReportsUpToDateOnlyWhenAllMatch) {
    struct Case {
        const char* name;
        std::size_t length;
        long differing_byte;  // -1: the flash holds the data
        std::string expected_out;
        bool needs_update;
        std::int64_t compared_bytes;  // up to the end of the differing chunk
    };
    const std::string title = "Compare 8193 bytes: ";
    const Case cases[] = {
        {"equal", 8193, -1, title + progress_text(8193, CHUNK) + "OK  \nimg.bin is up-to-date!\n", false, 8193},
        {"last byte differs", 8193, 8192, title + progress_text(8193, CHUNK, 1) + "OK  \n", true, 8193},
        {"first byte differs", 8193, 0, title + "OK  \n", true, 8192},
        {"empty", 0, -1, "Compare 0 bytes: OK  \nimg.bin is up-to-date!\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = pattern_bytes(c.length, 3);
        std::string in_flash = data;
        if (c.differing_byte >= 0) in_flash[static_cast<std::size_t>(c.differing_byte)] ^= 0x01;
        place_in_image(BIOS_OFFSET, in_flash);
        use_data(data);
        const std::string image_before = image_bytes();
        platform_.out.clear();
        found_ = {};

        bool needs_update = !c.needs_update;
        EXPECT_EQ(compare(BIOS_OFFSET, needs_update), EXIT_OK);
        EXPECT_EQ(needs_update, c.needs_update);
        EXPECT_EQ(platform_.out, c.expected_out) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "");
        EXPECT_TRUE(image_bytes() == image_before) << "a compare changed the flash";
        EXPECT_EQ(found_.compared_bytes, c.compared_bytes);
        EXPECT_FALSE(found_.first_difference) << "only a verify notes a difference";
    }
}

TEST_P(TransferStep, WriteProgramsTheDataChunkByChunkAndNothingElse) {
    const std::string data = pattern_bytes(8193, 4);
    use_data(data);
    std::string expected = image_bytes();
    expected.replace(BIOS_OFFSET, data.size(), data);

    EXPECT_EQ(write(BIOS_OFFSET), EXIT_OK);
    EXPECT_EQ(platform_.out, "Write 8193 bytes:  99%\b\b\b\b100%\b\b\b\bOK  \n") << visible(platform_.out);
    EXPECT_EQ(platform_.err, "");
    EXPECT_TRUE(image_bytes() == expected);
}

TEST_P(TransferStep, VerifyReportsTheFlashOffsetOfTheFirstDifferingByte) {
    const std::string data = pattern_bytes(3 * CHUNK, 5);
    std::string in_flash = data;
    in_flash[2 * CHUNK + 5] ^= 0x80;  // byte 5 of the third chunk
    in_flash[2 * CHUNK + 6] ^= 0x80;  // a second difference is never looked for
    place_in_image(BIOS_OFFSET, in_flash);
    use_data(data);
    platform_.out.clear();

    EXPECT_EQ(verify(BIOS_OFFSET), EXIT_VERIFY);
    EXPECT_EQ(platform_.out, "Verify 24576 bytes: " + progress_text(3 * CHUNK, CHUNK, 2)) << visible(platform_.out);
    EXPECT_EQ(platform_.err, "\nERROR: different data at offset 1c4005h\n");
    EXPECT_EQ(found_.first_difference, std::optional<std::int32_t>(0x1C4005));
    EXPECT_EQ(found_.compared_bytes, 0) << "a verify is no compare";
}

TEST_P(TransferStep, VerifyOfEqualDataSucceeds) {
    const std::string data = pattern_bytes(8193, 6);
    place_in_image(BIOS_OFFSET, data);
    use_data(data);
    platform_.out.clear();

    EXPECT_EQ(verify(BIOS_OFFSET), EXIT_OK);
    EXPECT_EQ(platform_.out, "Verify 8193 bytes:  99%\b\b\b\b100%\b\b\b\bOK  \n") << visible(platform_.out);
    EXPECT_EQ(platform_.err, "");
    EXPECT_FALSE(found_.first_difference);
}

TEST_P(TransferStep, AFlashReadFailureNamesTheImageAndTheChunkOffset) {
    // The image ends inside the second chunk: its read comes up short (end of file, no system
    // error text).
    set_image(pattern_bytes(CHUNK + 100, 7));
    use_data(pattern_bytes(2 * CHUNK, 7));
    const std::string error = "\nERROR: can't read img.bin offset 2000h\n";
    bool needs_update = false;

    EXPECT_EQ(compare(0, needs_update), EXIT_FLASH_IO);
    EXPECT_EQ(platform_.out, "Compare 16384 bytes:  50%\b\b\b\b") << visible(platform_.out);
    EXPECT_EQ(platform_.err, error);
    platform_.out.clear();
    platform_.err.clear();
    EXPECT_EQ(verify(0), EXIT_FLASH_IO);
    EXPECT_EQ(platform_.out, "Verify 16384 bytes:  50%\b\b\b\b") << visible(platform_.out);
    EXPECT_EQ(platform_.err, error);
}

TEST_P(TransferStep, AFlashWriteFailureNamesTheImageAndTheChunkOffsetWithTheSystemText) {
    set_image(image_bytes(), File::Mode::Read);  // every write to it fails
    use_data(pattern_bytes(8193, 8));

    EXPECT_EQ(write(BIOS_OFFSET), EXIT_FLASH_IO);
    EXPECT_EQ(platform_.out, "Write 8193 bytes: ") << visible(platform_.out);
    EXPECT_EQ(platform_.err, "\nERROR: can't write img.bin offset 1c0000h\nBad file descriptor\n");
}

INSTANTIATE_TEST_SUITE_P(BothSources, TransferStep, ::testing::Values(Source::Buffer, Source::File), source_name);

// The file steps read the data part; a file shorter than its data length fails at the chunk
// that comes up short, with no system text (the end of the file is no system error).
class FileSteps : public ImageRun {
protected:
    TransferFacts found_;
};

TEST_F(FileSteps, AShortFileFailsWithCantReadFileAtTheChunkThatComesUpShort) {
    const std::string data = pattern_bytes(CHUNK, 9);
    auto file = open_data_file("short.bin", HEADER + data);
    const auto header = static_cast<std::uint32_t>(HEADER.size());
    // The flash holds the file's first chunk, so that verify and compare reach the short one.
    std::string image = image_bytes();
    image.replace(0, CHUNK, data);
    set_image(image);
    std::vector<std::uint8_t> buffer(CHUNK + 1);
    struct Case {
        const char* name;
        std::function<Status()> step;
        std::string expected_out;
    };
    const std::string first_chunk = progress_text(CHUNK + 1, CHUNK, 1);
    const Case cases[] = {
        {"write",
         [&] { return write_planned_file(flash(), {FlashOffset{0}, CHUNK + 1}, *file, header, whole_range_plan(0, CHUNK + 1)); },
         "Write 8193 bytes: " + first_chunk},
        {"verify", [&] { return verify_file_with_flash(flash(), found_, {FlashOffset{0}, CHUNK + 1}, *file, header); },
         "Verify 8193 bytes: " + first_chunk},
        {"compare", [&] { return compare_file_with_flash(flash(), found_, {FlashOffset{0}, CHUNK + 1}, *file, header).status(); },
         "Compare 8193 bytes: " + first_chunk},
        // One chunk of 8193 here, which the file cannot fill.
        {"load", [&] { return load_file_to_buffer(*file, header, CHUNK + 1, buffer.data()); }, "Load 8193 bytes: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.out.clear();
        platform_.err.clear();
        EXPECT_EQ(c.step().code(), EXIT_FILE_IO);
        EXPECT_EQ(platform_.out, c.expected_out) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "\nERROR: can't read file\n");
    }
}

TEST_F(FileSteps, LoadReadsTheDataPartInChunksOf10240) {
    const std::string data = pattern_bytes(2 * 10240 + 1, 10);
    auto file = open_data_file("data.bin", HEADER + data);
    std::vector<std::uint8_t> buffer(data.size());

    EXPECT_EQ(load_file_to_buffer(*file, static_cast<std::uint32_t>(HEADER.size()),
                                  static_cast<std::int32_t>(data.size()), buffer.data()).code(),
              EXIT_OK);
    EXPECT_EQ(platform_.out, "Load 20481 bytes:  49%\b\b\b\b 99%\b\b\b\b100%\b\b\b\bOK  \n") << visible(platform_.out);
    EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) == data);

    // 8193 bytes are one chunk here.
    platform_.out.clear();
    EXPECT_EQ(load_file_to_buffer(*file, static_cast<std::uint32_t>(HEADER.size()), 8193, buffer.data()).code(), EXIT_OK);
    EXPECT_EQ(platform_.out, "Load 8193 bytes: 100%\b\b\b\bOK  \n") << visible(platform_.out);
}

}  // namespace
}  // namespace vortane::testing
