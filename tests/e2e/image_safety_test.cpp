// End to end: BIOS data longer than the BIOS region is refused by its check before anything
// is written, on image files and on the simulated panel (2 MB and 1 MB chips); an update that
// creates its image leaves no image and no temporary file when it fails or is asked to end,
// and one only with the updated data when it succeeds; a FIFO or a device node given as the
// image is refused as not a regular file; names as long as the file system takes work for
// saves and new images, the temporary name being short.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

// Runs the program on scratch directories, with an image file as the flash or with the simulated
// panel, and checks error text, exit code and the files left behind. The tests are built from rows
// or loops: each pass gets a fresh TempDir, writes its input files, runs the program and compares
// the results. Expected console text in the tables has no progress figures, so without_figures()
// cuts them from the real output first. The directory listing taken after the run shows whether a
// temporary file or an unfinished image stayed behind.
constexpr std::size_t MB2 = 0x200000;
// What a run prints first for a plain -i: the image is then flash.bin in the working directory, 2
// MB long. A row with another size, such as -s=512k, has to spell out its own head.
const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";

std::string text(const sample::Bytes& bytes) { return sample::to_string(bytes); }

// Repeatable test data. Within 1024 bytes the values repeat every 256, and the i >> 10 term moves
// each following kilobyte up by one: with seed 3, bytes 0 and 256 are 3 and byte 1024 is 4. Data
// put at a wrong kilobyte therefore shows up. Two seeds that differ by less than 256 give data
// that differs in every byte.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + (i >> 10)) & 0xFF);
    return bytes;
}

// The output without its progress figures ("%3d%%" and four backspaces).
std::string without_figures(const std::string& output) {
    std::string kept;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // The length test must come first, since it keeps output[i + 3] inside the string. For "
        // 7%" and four backspaces, i stands on the first blank and i + 3 on the percent sign.
        if (i + 8 <= output.size() && output[i + 3] == '%' && output.compare(i + 4, 4, "\b\b\b\b") == 0) {
            // Seven here and one from the loop's own increment pass over the eight characters of
            // the figure.
            i += 7;
            continue;
        }
        kept += output[i];
    }
    return kept;
}

// A flash with BIOS, logo and QX contents, so that a stray write or erase in one of these areas
// changes bytes the test compares.
std::string sample_flash() {
    sample::FlashSpec fields;
    fields.bios = sample::make_bios();
    fields.logo = sample::make_logo();
    fields.qx = sample::make_qx();
    return text(sample::make_flash_image(fields));
}

// Puts the service word and a plain -i in front, which selects the image flash.bin. The vector is
// taken by value, so the row's own arguments stay as they are for later messages.
std::vector<std::string> service(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {SERVICE_WORD, "-i"});
    return arguments;
}

// ---- BIOS data longer than the region ----------------------------------------------------------

TEST(OversizedBios, IsRefusedByItsCheckBeforeAnythingIsWritten) {
    const std::string bios = text(sample::make_bios());
    const std::string bios_file = text(sample::make_bios_file(sample::make_bios()));
    // The limit is the BIOS region's size, 40000h = 262144 bytes. One text serves every row,
    // because image and panel, update, info and verify must all refuse in the same words.
    const std::string refused = "\nERROR: file size > 262144 bytes\n";
    // One run, either on the image file or on the panel; options is used for the panel alone. On
    // the image the output must match out in full, on the panel it has to end with it.
    struct Case {
        const char* name;
        bool on_panel;
        std::vector<std::string> options;  // the simulator's, on the panel
        std::vector<std::string> arguments;
        std::string out;  // without the progress figures; on the panel its end
    };
    // An update loads the data before its check, so its rows have a Load line, while info and
    // verify go from opening the file straight to the check. The streamed update prints neither an
    // Open nor a Load line in the expected ending. Each text stops after the Check title: no OK
    // may follow it.
    const std::vector<Case> CASES = {
        {"image, update from a bare BIOS one byte long", false, {}, {"-c", "u", "bios", "big.rom"},
         IMAGE_HEAD + "Open file big.rom: OK  \nLoad 262145 bytes: OK  \nCheck 262145 bytes: "},
        {"image, info on a bare BIOS one byte long", false, {}, {"-c", "i", "bios", "big.rom"},
         IMAGE_HEAD + "Open file big.rom: OK  \nCheck 262145 bytes: "},
        {"image, verify a bare BIOS one byte long", false, {}, {"-c", "v", "bios", "big.rom"},
         IMAGE_HEAD + "Open file big.rom: OK  \nCheck 262145 bytes: "},
        {"panel, update from a bare BIOS one byte long", true, {}, {"u", "bios", "big.rom"},
         "Open file big.rom: OK  \nLoad 262145 bytes: OK  \nCheck 262145 bytes: "},
        {"panel, update from a BIOS file with bytes after its data", true, {}, {"u", "bios", "big.bio"},
         "Open file big.bio: OK  \nLoad 262145 bytes: OK  \nCheck 262145 bytes: "},
        {"panel, streamed update", true, {"--no-file-buffer"}, {"u", "bios", "big.rom"},
         "Standard buffer is used for file read.\nCheck 262145 bytes: "},
        {"panel, 1 MB chip", true, {"--chip=sst49lf080a"}, {"u", "bios", "big.rom"},
         "Open file big.rom: OK  \nLoad 262145 bytes: OK  \nCheck 262145 bytes: "},
        {"panel, info on a bare BIOS one byte long", true, {}, {"i", "bios", "big.rom"},
         "Open file big.rom: OK  \nCheck 262145 bytes: "},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        const std::string flash = sample_flash();
        const bool small_chip = c.options.size() == 1 && c.options[0] == "--chip=sst49lf080a";
        // The 1 MB chip gets the upper half of the 2 MB sample, from 100000h on. That half holds
        // the BIOS region, which sits at the top of the flash.
        const std::string image = small_chip ? flash.substr(MB2 / 2) : flash;
        write_file(dir.file("flash.bin"), image);
        // One byte too many is the smallest excess: 262144 + 1 = 262145, the count in the expected
        // texts.
        write_file(dir.file("big.rom"), bios + "X");
        // With these two bytes after it, the BIOS file must also come out at 262145 bytes of data,
        // one over the limit.
        write_file(dir.file("big.bio"), bios_file + "XY");
        RunResult r;
        if (c.on_panel) {
            std::vector<std::string> options = c.options;
            // The simulator is given the same flash.bin as its flash contents, so the comparison
            // after the run serves both kinds of row.
            options.push_back("--flash=" + dir.file("flash.bin"));
            r = run_sim(options, c.arguments, {.input = "", .directory = dir.path()});
        } else {
            r = run_binary(PROGRAM, service(c.arguments), {.input = "", .directory = dir.path()});
        }
        EXPECT_EQ(visible(r.err), visible(refused)) << c.name;
        EXPECT_EQ(r.exit_code, 6) << c.name;
        const std::string out = without_figures(r.out);
        if (c.on_panel) {
            // The size test guards the subtraction: with an output shorter than the expected
            // ending, the unsigned difference would wrap and compare() would throw instead of
            // failing the row.
            EXPECT_TRUE(out.size() >= c.out.size() && out.compare(out.size() - c.out.size(), c.out.size(), c.out) == 0)
                << c.name << ": " << visible(out);
            // An unlock comes before erasing and writing, so a refusal in time leaves no trace of
            // one in the output.
            EXPECT_EQ(out.find("Unlocking"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(visible(out), visible(c.out)) << c.name;
        }
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == image) << c.name << ": the flash changed";
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"big.bio", "big.rom", "flash.bin"})) << c.name;
    }
}

// ---- An update into a new image --------------------------------------------------------------

std::string creation_output() { return IMAGE_HEAD + "Create image: OK  \n"; }

TEST(NewImageOneStep, AFailedUpdateLeavesNoImageAndNoTemporaryFile) {
    // prepare writes the row's data file and may be null when the run is to find none.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> arguments;
        std::string out;  // without the progress figures
        std::string err;
        int exit_code;
    };
    // The failures come at successive points: opening, an empty file, the size check and the
    // content check. In the third row the file has 2097152 bytes but the image 512 KB, and the
    // load ends at 524288 + 1 = 524289 bytes, enough to know that the data is too long. The last
    // row's data has exactly the region's size, so it passes the size test and fails on its
    // contents.
    const std::vector<Case> CASES = {
        {"the data file is missing", nullptr, {"u", "all", "none.bin"}, creation_output() + "Open file none.bin: ",
         "\nERROR: can't open 'none.bin'\nNo such file or directory\n", 5},
        {"the data file is empty", [](const TempDir& d) { write_file(d.file("data.bin"), ""); }, {"u", "all", "data.bin"},
         creation_output() + "Open file data.bin: OK  \n", "\nERROR: file 'data.bin' is empty\n", 6},
        {"the data is larger than the image", [](const TempDir& d) { write_file(d.file("data.bin"), pattern(MB2, 1)); },
         {"-s=512k", "u", "all", "data.bin"},
         "Flash image file: flash.bin\nFlash image size: 80000h bytes\nCreate image: OK  \nOpen file data.bin: OK  \n"
         "Load 524289 bytes: OK  \nCheck 524289 bytes: ",
         "\nERROR: file size > 524288 bytes\n", 6},
        {"the BIOS check fails", [](const TempDir& d) { write_file(d.file("data.rom"), pattern(0x40000, 2)); },
         {"-c", "u", "bios", "data.rom"},
         creation_output() + "Open file data.rom: OK  \nLoad 262144 bytes: OK  \nCheck 262144 bytes: ",
         "\nERROR: no valid XpressROM BIOS file\n", 6},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        // Calling an empty std::function would throw, hence the test for the row without a data
        // file.
        if (c.prepare) c.prepare(dir);
        // Listed after prepare and before the run, so it names the data file if there is one and
        // no image. The run must leave exactly this list.
        const std::vector<std::string> before = list_directory(dir.path());
        const RunResult r = run_binary(PROGRAM, service(c.arguments), {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(visible(without_figures(r.out)), visible(c.out)) << c.name;
        EXPECT_EQ(list_directory(dir.path()), before) << c.name << ": an image or a temporary file was left";
    }
}

// A new image is filled with FFh, so sixteen FFh bytes at offset 0 already match and nothing has
// to be written. The image must appear even so; an early end at "up-to-date" may not be treated
// like a failure that removes it.
TEST(NewImageOneStep, AnUpToDateUpdateStillCreatesTheImage) {
    TempDir dir;
    write_file(dir.file("ff.bin"), std::string(16, '\xFF'));
    const RunResult r = run_binary(PROGRAM, service({"u", "part", "-o=0", "ff.bin"}), {.input = "", .directory = dir.path()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible(without_figures(r.out)),
              visible(creation_output() + "Open file ff.bin: OK  \nLoad 16 bytes: OK  \nCheck 16 bytes: OK  \n"
                                          "Compare 16 bytes: OK  \nflash.bin is up-to-date!\n"));
    const std::string image = read_file(dir.file("flash.bin"));
    ASSERT_EQ(image.size(), MB2);
    // Looks at the first 2097152 - 16 = 2097136 bytes, which include the sixteen the update named.
    EXPECT_TRUE(image.compare(0, MB2 - 16, std::string(MB2 - 16, '\xFF')) == 0);
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"ff.bin", "flash.bin"}));
}

// A request at any step of the update after the fill: the run ends when the step's span
// allows, and the image, never complete with its data, is gone with its temporary file.
TEST(NewImageOneStep, ARequestDuringTheUpdateLeavesNoImage) {
    // Titles as printed when a step begins, with 2097152 being the whole 2 MB. Each is tried with
    // both signals, which makes twelve runs.
    const char* const STEPS[] = {"Open file new.bin: ", "Load 2097152 bytes: ", "Compare 2097152 bytes: ",
                                 "Erase 2097152 bytes: ", "Write 2097152 bytes: ", "Verify 2097152 bytes: "};
    for (const char* step : STEPS) {
        for (const int number : {SIGINT, SIGTERM}) {
            const std::string what = std::string(step) + " signal " + std::to_string(number);
            TempDir dir;
            write_file(dir.file("new.bin"), pattern(MB2, 3));
            Session run(PROGRAM, service({"u", "all", "new.bin"}), dir.path());
            // The signal may go out only once the title has been seen; sent earlier, it would hit
            // a step before the one named in the message.
            ASSERT_TRUE(run.wait_for(step)) << what << ": " << visible(run.out());
            run.hold_output();
            run.signal(number);
            const RunResult r = run.finish();
            // The process has to end by the signal itself, so that its caller sees an interrupted
            // run and not an ordinary exit code.
            EXPECT_EQ(r.signal, number) << what << ": exit " << r.exit_code << " " << visible(r.err);
            EXPECT_EQ(r.err, "") << what;
            // The data file alone is left: neither flash.bin nor a temporary file may be there.
            EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"new.bin"}) << what;
        }
    }
}

// ---- The image is not a regular file -----------------------------------------------------------

TEST(ImageNotRegular, AFifoOrADeviceNodeIsRefusedAndLeftAsItWas) {
    // kind is the file type part of a mode, used both to make the node and to check afterwards
    // that it is still the same.
    struct Case {
        const char* name;
        mode_t kind;
        std::vector<std::string> arguments;
    };
    // Reading and writing actions are both covered. A plain open of a FIFO for reading waits for a
    // writer, and /dev/null reads as empty and swallows writes, so neither can be left to fail by
    // itself.
    const Case CASES[] = {
        {"info on a FIFO", S_IFIFO, {"i", "all"}},
        {"update on a FIFO", S_IFIFO, {"u", "all", "new.bin"}},
        {"erase on a device node", S_IFCHR, {"e", "all"}},
        {"dump on a device node", S_IFCHR, {"d", "all"}},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        write_file(dir.file("new.bin"), pattern(MB2, 4));
        // A device node of its own, with the numbers of /dev/null.
        ASSERT_EQ(mknod(dir.file("flash.bin").c_str(), c.kind | 0666, c.kind == S_IFCHR ? makedev(1, 3) : 0), 0) << c.name;
        const RunResult r = run_binary(PROGRAM, service(c.arguments), {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(r.err), visible("\nERROR: Flash image 'flash.bin' is not a regular file\n")) << c.name;
        EXPECT_EQ(r.exit_code, 7) << c.name;
        EXPECT_EQ(visible(r.out), visible(IMAGE_HEAD)) << c.name;
        struct stat info {};
        // lstat() looks at the name itself. A run that had put a regular file in place of the
        // node, as a rename over it would, fails the type comparison below.
        ASSERT_EQ(lstat(dir.file("flash.bin").c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & S_IFMT, c.kind) << c.name;
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "new.bin"})) << c.name;
    }
}

// ---- Long names ------------------------------------------------------------------------------

TEST(LongNames, ASaveOrANewImageOfTheLongestNameWorks) {
    // With 255 characters no room is left for a suffix: a temporary name made by lengthening this
    // one would be refused by the file system.
    const std::string longest(255, 'n');  // the most a Linux file system takes in one name
    struct Case {
        const char* name;
        bool image_exists;
        std::vector<std::string> arguments;
        std::string made;  // the file the run makes under the long name
        bool old_file = false;  // an old file of that name is there
    };
    // The saves read the first 4096 bytes of flash.bin and write them under the long name, the
    // second with -y because the name is taken. The last row uses the long name for the image
    // itself, which the update creates.
    const std::vector<Case> CASES = {
        {"save", true, {SERVICE_WORD, "-i", "s", "part", "-o=0", "-l=4096", longest}, longest},
        {"save over an old file", true, {SERVICE_WORD, "-i", "s", "part", "-o=0", "-l=4096", "-y", longest}, longest, true},
        {"new image", false, {SERVICE_WORD, "-i=" + longest, "u", "part", "-o=0", "new.bin"}, longest},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        // Seeds 5 and 6 differ at every position, so the image's bytes cannot be mistaken for
        // those of new.bin.
        const std::string image = pattern(MB2, 5);
        if (c.image_exists) write_file(dir.file("flash.bin"), image);
        write_file(dir.file("new.bin"), pattern(4096, 6));
        if (c.old_file) write_file(dir.file(longest), "old");
        const RunResult r = run_binary(PROGRAM, c.arguments, {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(r.err), "") << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name;
        const std::string made = read_file(dir.file(c.made));
        if (c.image_exists) {
            EXPECT_TRUE(made == image.substr(0, 4096)) << c.name;
        } else {
            // The size is asserted before the contents: a new image has the full 2 MB although the
            // update supplied 4096 bytes.
            ASSERT_EQ(made.size(), MB2) << c.name;
            EXPECT_TRUE(made.compare(0, 4096, pattern(4096, 6)) == 0) << c.name;
        }
        std::vector<std::string> expected = {c.made, "new.bin"};
        if (c.image_exists) expected.insert(expected.begin(), "flash.bin");
        // The listing comes in name order, and "new.bin" sorts before a name of n's, so the list
        // as put together above would not match.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list_directory(dir.path()), expected) << c.name;
    }
}

}  // namespace
}  // namespace vortane::testing
