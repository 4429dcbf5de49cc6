// End to end: the program on flash image files (block map, erase, opening and creating the
// image, the range check, beeps) and in device mode on a PC without panel hardware.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

// This is the flash size the program assumes when no -s is given, shown as 200000h in its output
// and made up of 32 blocks of 64 KB.
constexpr std::size_t MB2 = 0x200000;

// These two lines come before the action's own output. The defaults fit a run with a plain -i and
// no -s; the size is given as the hexadecimal digits that the program prints.
std::string image_head(const std::string& name = "flash.bin", const char* size = "200000") {
    return "Flash image file: " + name + "\nFlash image size: " + size + "h bytes\n";
}

// Erased flash reads as FF bytes, so this serves both as an empty image and as the expected
// content of an erased range.
std::string erased(std::size_t size) { return std::string(size, '\xFF'); }

// A new fixture object is made for each test, so each has an empty directory of its own, removed
// with the object.
class ImageMode : public ::testing::Test {
protected:
    RunResult run(std::vector<std::string> arguments, RunOptions options = {}) {
        // The service word goes into each run because -i is an option of service mode.
        arguments.insert(arguments.begin(), SERVICE_WORD);
        // A directory chosen by the caller is kept. Otherwise the program runs in the test's
        // directory, where the bare name flash.bin leads to the file the test wrote.
        if (options.directory.empty()) options.directory = dir_.path();
        return run_binary(PROGRAM, arguments, options);
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    TempDir dir_;
};

TEST_F(ImageMode, BlockMapOfAnErasedImage) {
    write_file(path("flash.bin"), erased(MB2));
    const RunResult r = run({"-i", "i", "all"});
    std::string expected = image_head();
    for (int i = 0; i < 32; ++i) {
        char line[64];
        // Addresses have six lower-case digits: block 1 is at 010000h and block 31 at 1f0000h.
        std::snprintf(line, sizeof line, "Block %2d at %06xh: 64 KB - free\n", i, static_cast<unsigned>(i) * 0x10000U);
        expected += line;
    }
    expected +=
        "Total 32 blocks with 2048 kbytes\n"
        "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
        "            and 0 bytes left space (0.0%)\n"
        "Free space: 32 block(s) with 2048 kbytes (100.0%)\n";
    EXPECT_EQ(r.out, expected) << visible(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ImageMode, SmallImageNamedOnTheCommandLine) {
    std::string bytes = erased(0x80000);
    // Only the last byte of the image is written. It lies in the 64 KB block from 70000 to 7FFFF,
    // so this block counts as used with no bytes left, although the rest of it is still FF.
    bytes[0x7FFFF] = 0;
    write_file(path("tk310fla.img"), bytes);
    // A length of one byte still brings a map of the whole block that holds it. The block is
    // numbered 0, so the numbers count from the start of the range and not from the start of the
    // flash.
    const RunResult r = run({"-i=tk310fla.img", "-s=512k", "i", "part", "-o=70000", "-l=1"});
    EXPECT_EQ(r.out, image_head("tk310fla.img", "80000") +
                         "Block  0 at 070000h: 64 KB - used (0 bytes left)\n"
                         "Total 1 blocks with 64 kbytes\n"
                         "Used space: 1 block(s) with 64 kbytes (100.0%)\n"
                         "            and 0 bytes left space (0.0%)\n"
                         "Free space: 0 block(s) with 0 kbytes (0.0%)\n");
    EXPECT_EQ(r.exit_code, 0);
}

struct EraseCase {
    const char* name;
    std::vector<std::string> arguments;
    // Where this is empty, the test only checks that the output ends with "OK  \n".
    std::string output;     // after the image lines
    // The range is half open: to is the first byte that must keep its old value.
    std::size_t from, to;   // erased range
};

TEST_F(ImageMode, EraseClearsTheSectorsOfTheRange) {
    // Sectors are 1000h bytes. For -o=20800 and -l1000 the start goes back 800h = 2048 bytes to
    // 20000, so 3048 bytes are named in the output. They end at 20BE7, and the erase covers the
    // sector up to 20FFF.
    const std::vector<EraseCase> cases = {
        {"part, one byte", {"e", "part", "-o=20000", "-l=1"}, "Erase 1 bytes: OK  \n", 0x20000, 0x21000},
        {"part, grown start", {"e", "part", "-o=20800", "-l1000"}, "Erase 3048 bytes: OK  \n", 0x20000, 0x21000},
        {"logo", {"e", "logo"}, "", 0x190000, 0x1C0000},
        {"bios in service mode", {"e", "bios"}, "", 0x1C0000, 0x200000},
    };
    for (const EraseCase& c : cases) {
        // The filling is not FF, so each erased byte can be told from an untouched one. The image
        // is written anew for each case.
        const std::string before(MB2, '\x33');
        write_file(path("flash.bin"), before);
        std::vector<std::string> arguments = {"-i"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult r = run(arguments);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        if (!c.output.empty()) {
            EXPECT_EQ(r.out, image_head() + c.output) << c.name << ": " << visible(r.out);
        }
        // "OK  \n" is five characters long, two blanks included.
        EXPECT_EQ(r.out.substr(r.out.size() - 5), "OK  \n") << c.name;
        std::string expected = before;
        // Only the bytes of the range turn to FF. Comparing the whole image also finds an erase
        // that reached too far on either side.
        expected.replace(c.from, c.to - c.from, erased(c.to - c.from));
        EXPECT_TRUE(read_file(path("flash.bin")) == expected) << c.name;
    }
}

// 12288 bytes are three sectors of 4096, and one figure follows each: 33, 66 and 100 percent,
// rounded down. The figures are kept in this comparison, together with the four backspaces that
// take each one back.
TEST_F(ImageMode, EraseProgressOverWholeSectors) {
    write_file(path("flash.bin"), erased(MB2));
    const RunResult r = run({"-i", "e", "part", "-o=0", "-l=12288"});
    EXPECT_EQ(r.out, image_head() + "Erase 12288 bytes:  33%\b\b\b\b 66%\b\b\b\b100%\b\b\b\bOK  \n") << visible(r.out);
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string image;  // written as flash.bin unless empty
    std::string out;
    std::string err;
    int exit_code;
};

TEST_F(ImageMode, ErrorsEndWithTheirCodeAndLeaveTheImageAlone) {
    const std::string no_file = std::string("No such file or directory\n");
    // The range is checked against the flash size: 1FFFFF + 2 gives 200001h, one more than
    // 200000h. With ALL the default length is the whole flash, so even an offset of 10h goes
    // beyond the end. A missing file name ends with code 1, while a default name that can't be
    // worked out ends with code 3.
    const std::vector<ErrorCase> cases = {
        {"missing image", {"-i", "i", "all"}, "", image_head(),
         "\nERROR: can't open Flash image 'flash.bin'\n" + no_file, 7},
        {"missing image, dump", {"-i=x.img", "d", "part", "-o=0", "-l=1"}, "", image_head("x.img"),
         "\nERROR: can't open Flash image 'x.img'\n" + no_file, 7},
        {"directory as image", {"-i=.", "i", "all"}, "", image_head("."),
         "\nERROR: can't open Flash image '.'\nIs a directory\n", 7},
        {"wrong size", {"-i", "-s=1m", "e", "all"}, erased(MB2), image_head("flash.bin", "100000"),
         "\nERROR: specified Flash image has wrong size\n", 1},
        {"beyond the flash", {"-i", "e", "part", "-o=1FFFFF", "-l=2"}, erased(MB2), image_head(),
         "\nERROR: offset + length exceed Flash size\n", 1},
        {"all with an offset", {"-i", "i", "all", "-o=10"}, erased(MB2),
         "Option -o overrides default offset.\n" + image_head(), "\nERROR: offset + length exceed Flash size\n", 1},
        {"qx on a small flash", {"-i", "-s=1m", "i", "qx"}, erased(0x100000), image_head("flash.bin", "100000"),
         "\nERROR: Data type QX is supported with 2 MB Flash size only.\n", 1},
        {"no default name in image mode", {"-i", "v", "bios"}, erased(MB2), image_head(),
         "\nERROR: can't determine file name for unknown PC type\n", 3},
        {"no name for all", {"-i", "s", "all"}, erased(MB2), image_head(), "\nERROR: fname missing\n", 1},
    };
    for (const ErrorCase& c : cases) {
        // The image of the case before is removed, so the cases for a missing image really find
        // none.
        std::remove(path("flash.bin").c_str());
        if (!c.image.empty()) write_file(path("flash.bin"), c.image);
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.out, c.out) << c.name << ": " << visible(r.out);
        EXPECT_EQ(r.err, c.err) << c.name << ": " << visible(r.err);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        if (c.image.empty()) {
            // A run that only reads must not create the image it failed to find.
            EXPECT_EQ(path_exists(path("flash.bin")), false) << c.name;
        } else {
            EXPECT_TRUE(read_file(path("flash.bin")) == c.image) << c.name;
        }
    }
}

TEST_F(ImageMode, FullDiskWhileCreatingTheImageRemovesIt) {
    write_file(path("data.bin"), std::string(16, '\0'));
    RunOptions options;
    // The limit lies far below the 2 MB of the new image, so the writing fails partway and leaves
    // a partial file for the program to remove.
    options.file_size_limit = 100000;
    const RunResult r = run({"-i", "u", "all", "data.bin"}, options);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, "\nERROR: can't write image\n" + file_limit_text() + "\n") << visible(r.err);
    const std::string tail = "Delete image file.\n";
    // ASSERT stops the test if the output is too short. Otherwise the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // rfind from position 0 compares only the beginning. The number of figures before the failure
    // is left open.
    EXPECT_EQ(r.out.rfind(image_head() + "Create image:   0%\b\b\b\b", 0), 0U) << visible(r.out.substr(0, 120));
    EXPECT_FALSE(path_exists(path("flash.bin")));
}

TEST_F(ImageMode, BeepsOnlyWithTheOption) {
    write_file(path("flash.bin"), erased(MB2));
    RunResult r = run({"-i", "-d", "-r", "e", "part", "-o=0", "-l=1"});
    EXPECT_EQ(r.out, image_head() + "Erase 1 bytes: OK  \n");  // -d and -r do nothing on an image
    // One bell follows a success, after the "OK" line. The failing run below gives three, and its
    // message goes to the error output, so only the bells follow the image lines.
    r = run({"-i", "-b", "e", "part", "-o=0", "-l=1"});
    EXPECT_EQ(r.out, image_head() + "Erase 1 bytes: OK  \n\a");
    r = run({"-i", "-b", "e", "part", "-o=1FFFFF", "-l=2"});
    EXPECT_EQ(r.out, image_head() + "\a\a\a");
    EXPECT_EQ(r.exit_code, 1);
}

// On an ordinary PC device mode finds no panel: its hardware is a stand-in.
TEST(DeviceModeOnThisPc, EndsAtThePcTypeOrTheProcessorMode) {
    TempDir dir;
    RunOptions options;
    options.directory = dir.path();
    // There is no service word here, so this is normal mode, and it stops at the PC type with code
    // 3.
    RunResult r = run_binary(PROGRAM, {"i", "bios"}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nERROR: This PC type is not supported\n");
    EXPECT_EQ(r.exit_code, 3);
    // In service mode the same check also prints a hint on the standard output about the option
    // that turns it off.
    r = run_binary(PROGRAM, {SERVICE_WORD, "i", "all"}, options);
    EXPECT_EQ(r.out, "(You can disable this check with option -c)\n");
    EXPECT_EQ(r.exit_code, 3);
    // With -c the message about the PC type still appears but no longer ends the run. The next
    // obstacle does, and so the exit code is 10 and not 3.
    r = run_binary(PROGRAM, {SERVICE_WORD, "-c", "i", "all"}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nERROR: This PC type is not supported\n\nERROR: protected mode is active\n");
    EXPECT_EQ(r.exit_code, 10);
}

}  // namespace
}  // namespace vortane::testing

namespace vortane::testing {
namespace {

TEST_F(ImageMode, SaveOntoTheImageItselfIsRefused) {
    std::string bytes = erased(MB2);
    // One byte that is not FF makes sure that a newly erased image could not pass for the old one.
    bytes[5] = 0x12;
    write_file(path("flash.bin"), bytes);
    // The second spelling names the same file by another text, so comparing the two names as
    // strings would not be enough. -y permits overwriting, yet the image is still refused as a
    // target.
    for (const char* target : {"flash.bin", "./flash.bin"}) {
        const RunResult r = run({"-i", "s", "all", target, "-y"});
        // Nothing follows the image lines, so the refusal comes before any step of the save is
        // announced.
        EXPECT_EQ(r.out, image_head()) << target;
        EXPECT_EQ(r.err, std::string("\nERROR: file '") + target + "' is the Flash image\n") << target;
        EXPECT_EQ(r.exit_code, 5) << target;
        EXPECT_TRUE(read_file(path("flash.bin")) == bytes) << target;
    }
}

}  // namespace
}  // namespace vortane::testing
