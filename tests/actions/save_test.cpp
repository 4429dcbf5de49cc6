// The save action's own step: the flash range into the open target file.

#include "actions/save.h"

#include <gtest/gtest.h>

#include "actions/image_fixture.h"
#include "base/exit_codes.h"

namespace vortane::testing {
namespace {

class SaveStep : public ImageRun {
protected:
    std::unique_ptr<File> create_target(const std::string& name) {
        auto file = File::open(dir_.file(name), File::Mode::Create);
        EXPECT_NE(file, nullptr);
        return file;
    }
};

TEST_F(SaveStep, CopiesTheRangeInChunksWithProgressAfterEachAndWritesAtTheFilePosition) {
    struct Case {
        const char* name;
        std::int32_t offset;
        std::int32_t length;
        std::string expected_out;
    };
    const Case cases[] = {
        {"one chunk", 0x1F0000, 8192, "Read 8192 bytes: 100%\b\b\b\bOK  \n"},
        {"8193 bytes", 0x1C0001, 8193, "Read 8193 bytes:  99%\b\b\b\b100%\b\b\b\bOK  \n"},
        {"nothing", 0x100, 0, "Read 0 bytes: OK  \n"},
        {"whole flash", 0, FLASH_SIZE, "Read 2097152 bytes: " + progress_text(FLASH_SIZE, 8192) + "OK  \n"},
    };
    const std::string image = image_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.out.clear();
        auto file = create_target("saved.bin");
        // Whatever stands in front (the firmware header of a BIOS) stays in front.
        ASSERT_EQ(file->write("HDR", 4), 4u);

        EXPECT_EQ(save_flash_to_file(flash(), {FlashOffset{c.offset}, c.length}, *file).code(), EXIT_OK);
        EXPECT_EQ(platform_.out, c.expected_out) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "");
        // Written out already: nothing is left in the stream for the close to lose.
        EXPECT_TRUE(read_file(dir_.file("saved.bin")) ==
                    std::string("HDR\0", 4) + image.substr(static_cast<std::size_t>(c.offset),
                                                           static_cast<std::size_t>(c.length)));
    }
}

TEST_F(SaveStep, AFlashReadFailureNamesTheImageAndTheChunkOffset) {
    set_image(pattern_bytes(0x3000));  // ends inside the second chunk
    auto file = create_target("saved.bin");

    EXPECT_EQ(save_flash_to_file(flash(), {FlashOffset{0x1000}, 0x4000}, *file).code(), EXIT_FLASH_IO);
    EXPECT_EQ(platform_.out, "Read 16384 bytes:  50%\b\b\b\b") << visible(platform_.out);
    EXPECT_EQ(platform_.err, "\nERROR: can't read img.bin offset 3000h\n");
}

TEST_F(SaveStep, AFullDiskIsCantWriteFileWithTheSystemText) {
    struct Case {
        const char* name;
        std::int32_t length;
        std::string expected_out;
    };
    // The file keeps what it is given until its buffer is full or flushed, so a small save
    // fails only at the final flush and a large one already while copying; both are reported.
    const Case cases[] = {
        {"fails at the flush", 8193, "Read 8193 bytes:  99%\b\b\b\b100%\b\b\b\b"},
        {"fails while copying", FLASH_SIZE, "Read 2097152 bytes: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.out.clear();
        platform_.err.clear();
        auto full = File::open("/dev/full", File::Mode::ReadWrite);
        ASSERT_NE(full, nullptr);

        EXPECT_EQ(save_flash_to_file(flash(), {FlashOffset{0}, c.length}, *full).code(), EXIT_FILE_IO);
        EXPECT_EQ(platform_.out.substr(0, c.expected_out.size()), c.expected_out) << visible(platform_.out);
        EXPECT_EQ(platform_.out.find("OK"), std::string::npos) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "\nERROR: can't write file\nNo space left on device\n");
    }
}

}  // namespace
}  // namespace vortane::testing
