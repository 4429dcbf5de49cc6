// End to end on image files: update, verify, save and dump of ALL and PART ranges, with the
// exact console text, exit code and the bytes of the image and of saved files afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/image_fixture.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

// 2 MiB, which the console shows as 200000h in the image header and as 2097152 in the step lines.
constexpr std::size_t MB2 = 0x200000;
// The step size of the compare, read, write and verify figures; the load and erase lines pass
// their own sizes to step().
constexpr std::size_t CHUNK = 8192;
const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";

// A step's title, its progress figures in chunks of `chunk` bytes and "OK  ".
std::string step(const std::string& title, std::size_t length, std::size_t chunk = CHUNK) {
    // The title brings its own trailing space: "Load " with 8193 gives "Load 8193 bytes: ", then
    // the figures and "OK  ".
    return title + std::to_string(length) + " bytes: " +
           progress_text(static_cast<std::int64_t>(length), static_cast<std::int64_t>(chunk)) + "OK  \n";
}

// Works on a copy, so original_ can serve as the base of several images. The size stays the same
// only while `part` ends within `bytes`; a part reaching past the end would lengthen the result.
std::string with(std::string bytes, std::size_t at, const std::string& part) {
    return bytes.replace(at, part.size(), part);
}

// GoogleTest builds a new fixture for each test, so no image or saved file carries over from one
// test to another. Within a test the directory stays, and a second run sees what the first one
// left.
class Transfer : public ::testing::Test {
protected:
    RunResult run(std::vector<std::string> arguments, RunOptions options = {}) {
        // Every run gets these two words in front: {"u", "all", "data.bin"} becomes SERVICE_WORD,
        // -i, u, all, data.bin.
        arguments.insert(arguments.begin(), {SERVICE_WORD, "-i"});
        // Running in the temporary directory lets the arguments and the expected messages use bare
        // file names, while path() reaches the same files from the test.
        if (options.directory.empty()) options.directory = dir_.path();
        return run_binary(PROGRAM, arguments, options);
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    std::string image() const { return read_file(path("flash.bin")); }
    TempDir dir_;
    const std::string original_ = pattern_bytes(MB2, 21);
};

TEST_F(Transfer, UpdateOfAllWritesTheImageAndThenFindsItUpToDate) {
    write_file(path("flash.bin"), original_);
    const std::string data = pattern_bytes(MB2, 22);
    write_file(path("data.bin"), data);

    RunResult r = run({"u", "all", "data.bin"});
    // The compare line has no figures because the first chunk already differs. Erase counts in 64
    // KB steps, 32 for the whole image.
    EXPECT_EQ(r.out, IMAGE_HEAD + "Open file data.bin: OK  \n" + step("Load ", MB2, 10240) +
                         "Check 2097152 bytes: OK  \nCompare 2097152 bytes: OK  \n" + step("Erase ", MB2, 0x10000) +
                         step("Write ", MB2) + step("Verify ", MB2))
        << visible(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 2 MB each.
    EXPECT_TRUE(image() == data);

    // With the same file again the compare runs through all its figures, and no erase, write or
    // verify line may follow.
    r = run({"u", "all", "data.bin"});
    EXPECT_EQ(r.out, IMAGE_HEAD + "Open file data.bin: OK  \n" + step("Load ", MB2, 10240) +
                         "Check 2097152 bytes: OK  \n" + step("Compare ", MB2) + "flash.bin is up-to-date!\n")
        << visible(r.out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(image() == data);
}

TEST_F(Transfer, UpdateOfAPartDifferingInItsLastByteChangesOnlyTheData) {
    // 8193 bytes at 10000h: the compare passes the first chunk and finds the difference in the
    // second; the erase step shows the whole block, but only the changed 4 KB unit is written,
    // and the bytes of the block around the data keep their values.
    const std::string data = pattern_bytes(CHUNK + 1, 23);
    std::string in_flash = data;
    // The flipped bit is in byte 8192 of the data, the only byte of the second chunk, at flash
    // offset 12000h.
    in_flash.back() ^= 0x01;
    write_file(path("flash.bin"), with(original_, 0x10000, in_flash));
    write_file(path("data.bin"), data);

    const RunResult r = run({"u", "part", "-o=10000", "data.bin"});
    // The last argument of progress_text is the number of chunks passed before the difference,
    // here 1.
    EXPECT_EQ(r.out, IMAGE_HEAD + "Open file data.bin: OK  \n" + step("Load ", CHUNK + 1, 10240) +
                         "Check 8193 bytes: OK  \nCompare 8193 bytes: " + progress_text(CHUNK + 1, CHUNK, 1) +
                         "OK  \nErase 8193 bytes: OK  \n" + step("Write ", CHUNK + 1) + step("Verify ", CHUNK + 1))
        << visible(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(image() == with(original_, 0x10000, data));
}

TEST_F(Transfer, VerifyReportsTheFirstDifferenceAtItsFlashOffset) {
    const std::string data = pattern_bytes(3 * CHUNK, 24);
    std::string in_flash = data;
    // Two differences, so that reporting the later one would fail the test. The first is at
    // 1C0000h + 2 * 2000h + 5 = 1C4005h.
    in_flash[2 * CHUNK + 5] ^= 0x10;
    in_flash[2 * CHUNK + 9] ^= 0x10;
    write_file(path("flash.bin"), with(original_, 0x1C0000, in_flash));
    write_file(path("data.bin"), data);

    RunResult r = run({"v", "part", "-o=1c0000", "data.bin"});
    // The line stops after the figures of two good chunks, without "OK" or a line end; the error
    // text therefore starts with its own newline.
    EXPECT_EQ(r.out, IMAGE_HEAD + "Open file data.bin: OK  \nCheck 24576 bytes: OK  \nVerify 24576 bytes: " +
                         progress_text(3 * CHUNK, CHUNK, 2))
        << visible(r.out);
    EXPECT_EQ(r.err, "\nERROR: different data at offset 1c4005h\n");
    EXPECT_EQ(r.exit_code, 9);

    write_file(path("flash.bin"), with(original_, 0x1C0000, data));
    r = run({"v", "part", "-o=1c0000", "data.bin"});
    EXPECT_EQ(r.out, IMAGE_HEAD + "Open file data.bin: OK  \nCheck 24576 bytes: OK  \n" + step("Verify ", 3 * CHUNK))
        << visible(r.out);
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Transfer, SaveCopiesTheRangeAndVerifiesItAndRefusesAnExistingFileWithoutY) {
    write_file(path("flash.bin"), original_);
    const std::string saved = original_.substr(0x1F0000, CHUNK + 1);
    const std::string save_out = IMAGE_HEAD + "Check 8193 bytes: Create file out.bin:\n" + step("Read ", CHUNK + 1) +
                                 step("Verify ", CHUNK + 1);

    // The offset is read as hexadecimal but the length as decimal: -l=8193 is CHUNK + 1 bytes.
    RunResult r = run({"s", "part", "-o=1f0000", "-l=8193", "out.bin"});
    EXPECT_EQ(r.out, save_out) << visible(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(read_file(path("out.bin")) == saved);

    // Other contents than the saved range, so that a file left alone can be told from one written
    // again with the same bytes.
    write_file(path("out.bin"), "keep me");
    r = run({"s", "part", "-o=1f0000", "-l=8193", "out.bin"});
    // The refusal comes before the check line, so only the image header is printed.
    EXPECT_EQ(r.out, IMAGE_HEAD) << visible(r.out);
    EXPECT_EQ(r.err, "\nERROR: file 'out.bin' already exists\nUse option -y to overwrite.\n");
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(read_file(path("out.bin")), "keep me");

    r = run({"s", "part", "-o=1f0000", "-l=8193", "-y", "out.bin"});
    EXPECT_EQ(r.out, save_out) << visible(r.out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(read_file(path("out.bin")) == saved);
}

TEST_F(Transfer, SaveOntoAFullDiskReportsTheSystemErrorAndLeavesNoFile) {
    write_file(path("flash.bin"), original_);
    RunOptions limited;
    limited.file_size_limit = 100000;  // the image is only read; the saved file outgrows this

    const RunResult r = run({"s", "all", "out.bin"}, limited);
    // How far the copy gets depends on the file's buffering; it ends at a progress figure.
    const std::string head = IMAGE_HEAD + "Check 2097152 bytes: Create file out.bin:\nRead 2097152 bytes: ";
    // The four backspaces move the cursor back over the last figure, which the next text then
    // overwrites.
    const std::string tail = "%\b\b\b\bDelete 'out.bin'.\n";
    // Without this stop, output shorter than the tail would wrap the unsigned subtraction below
    // and make substr throw.
    ASSERT_GE(r.out.size(), head.size() + tail.size());
    EXPECT_EQ(r.out.substr(0, head.size()), head) << visible(r.out);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << visible(r.out);
    // Neither the read nor a verify may claim success anywhere in the output.
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.err, "\nERROR: can't write file\n" + file_limit_text() + "\n");
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_FALSE(path_exists(path("out.bin")));
    EXPECT_TRUE(image() == original_);
}

TEST_F(Transfer, DumpPagesByTheKeysOnStandardInput) {
    write_file(path("flash.bin"), original_);
    RunOptions keys;
    keys.input = "EbHq";  // last page, back, home, quit

    // 600 bytes are 258h, so the pages of 256 bytes start at 10000h, 10100h and 10200h.
    const RunResult r = run({"d", "part", "-o=10000", "-l=600"}, keys);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string head = IMAGE_HEAD + "Check 600 bytes: flash.bin data at offset 10000h:\n\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head) << visible(r.out);
    // The pages shown start at 10000h, 10200h (the last, 58h bytes), 10100h and 10000h.
    std::vector<std::string> first_lines;
    // Including the newline gives one match for each ruled line, however long it is: only its last
    // 16 dashes fit.
    for (std::size_t at = r.out.find("----------------\n"); at != std::string::npos;
         at = r.out.find("----------------\n", at + 1)) {
        // 16 dashes and the newline make 17 characters, so this is the six-digit offset that opens
        // the page's first row.
        first_lines.push_back(r.out.substr(at + 17, 6));
    }
    EXPECT_EQ(first_lines, (std::vector<std::string>{"010000", "010200", "010100", "010000"}));
    // The range ends at 10257h, so row 10250h is the last, with 8 bytes, and a row 10260h would be
    // past the end.
    EXPECT_NE(r.out.find("\n010250  "), std::string::npos);
    EXPECT_EQ(r.out.find("\n010260  "), std::string::npos);
    const std::string prompt = "Press a key to continue (B/H/E/A/Q = Back/Home/End/All/Quit; default = Next):\n";
    EXPECT_EQ(r.out.substr(r.out.size() - prompt.size()), prompt) << "Q prints nothing more";
}

TEST_F(Transfer, DumpOfTheWholeImageFromAnEmptyPipeFinishesWithEveryPage) {
    write_file(path("flash.bin"), original_);
    const RunResult r = run({"d", "all"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    std::size_t pages = 0;
    for (std::size_t at = r.out.find("\nOffset   0 1"); at != std::string::npos; at = r.out.find("\nOffset   0 1", at + 1)) {
        ++pages;
    }
    // 2097152 / 256 = 8192 page headings, so an end of input at the prompt must not cut the dump
    // short.
    EXPECT_EQ(pages, MB2 / 256);
    // The offset of the last 16-byte row of the image.
    const std::string tail = "1ffff0  ";
    EXPECT_NE(r.out.find("\n" + tail), std::string::npos);
}

}  // namespace
}  // namespace vortane::testing
