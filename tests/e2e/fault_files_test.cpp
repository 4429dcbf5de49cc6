// End to end: the file-system faults the program must survive, provoked for real on image
// files: missing files, directories in place of files, a full disk (RLIMIT_FSIZE; as root the
// permission bits would not stop anything), files that end too early and files that shrink
// while the program works on them. Each ends with the specified message and exit code, and
// nothing is lost: the image is left as it was (or fully written), no partial file stays.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "sample_firmware.h"
#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

// The sample image's size: the same number stands as 200000h in the head line below and as 2097152
// in the progress texts the tests look for.
constexpr std::size_t MB2 = 0x200000;
const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";

std::string text(const sample::Bytes& bytes) { return sample::to_string(bytes); }

// No flash_size is set, so the sample generator's default decides it; the one-byte-short case
// holds only while that default equals MB2.
std::string sample_flash() {
    sample::FlashSpec fields;
    fields.bios = sample::make_bios();
    fields.logo = sample::make_logo();
    fields.qx = sample::make_qx();
    return text(sample::make_flash_image(fields));
}

// The length test must come first: for a text shorter than the tail, s.size() - tail.size() would
// wrap round to a huge position and compare would throw. An empty tail matches every text.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// False for a missing path as well as for a plain file, so the test can call it on an image that a
// case has removed.
bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A logo whose length field (0x4000) runs past the end of its file (0x2000 bytes).
std::string logo_cut_in_its_length() {
    std::string logo = text(sample::make_logo());
    // The header stays whole and still promises 0x4000 bytes, so loading starts and then runs out
    // halfway. That is why these cases expect a progress figure at the end of the output, while
    // files cut in the header stop before one.
    logo.resize(0x2000);
    return logo;
}

// A Quorix image cut inside its 32 bit code section.
std::string qx_cut_in_second_section() {
    sample::QxSpec fields;
    std::string qx = text(sample::make_qx(fields));
    // The cut is worked out from the same fields that built the image: the first section is
    // complete and half of the second is left, whatever the default sizes are.
    qx.resize(fields.code16.size + fields.code32.size / 2);
    return qx;
}

// One row of the table. The rows are filled in by position, so a new field or another order means
// changing every row.
struct Fault {
    const char* name;
    // Null when a case needs no files besides the image; the test checks for that before calling
    // it.
    std::function<void(const TempDir&)> prepare;  // flash.bin holds the sample flash already
    std::vector<std::string> arguments;           // after the service word and -i
    // Bytes a file may grow to during the run, -1 in the cases without a limit. It is handed to
    // run_binary only, so the test's own writing of the 2 MB image is not cut by it.
    long file_size_limit;
    // Only the end is compared, as progress figures may come before it; standard error is compared
    // whole.
    std::string out_tail;  // the end of standard output
    std::string err;
    int exit_code;
    // The second argument is the image as it was after prepare, not the sample flash, and is empty
    // if prepare left a directory or nothing in its place.
    std::function<void(const TempDir&, const std::string& image_before)> check;  // what is left
};

// Has the signature of Fault::check, so rows can name it directly. EXPECT_TRUE on the comparison
// keeps a failure from printing two images of 2 MB.
void image_untouched(const TempDir& dir, const std::string& before) {
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == before) << "the image changed";
}

// The exit codes follow the file at fault: 7 when the image cannot be opened or written, 1 when it
// has the wrong size, 5 for a firmware file or the target of a save. A second line in the error is
// the system's text; a file that just ends too early has none.
std::vector<Fault> faults() {
    const std::string flash = sample_flash();
    return {
        // The image file.
        {"update, a directory in place of the image", [](const TempDir& d) {
             // The sample image has to go first, since mkdir fails on a name that exists.
             std::remove(d.file("flash.bin").c_str());
             mkdir(d.file("flash.bin").c_str(), 0755);
             // A readable firmware file is there, so the image is the only thing that can fail.
             write_file(d.file("new.bin"), std::string(16, 'x'));
         },
         {"u", "part", "-o=0", "new.bin"}, -1, IMAGE_HEAD, "\nERROR: can't open Flash image 'flash.bin'\nIs a directory\n", 7,
         [](const TempDir& d, const std::string&) { EXPECT_TRUE(is_directory(d.file("flash.bin"))); }},
        {"update, an image one byte short", [](const TempDir& d) {
             std::string image = read_file(d.file("flash.bin"));
             // Leaves 2097151 bytes; the check wants that same size afterwards, so the program may
             // neither pad nor cut the file.
             image.pop_back();
             write_file(d.file("flash.bin"), image);
             write_file(d.file("new.bin"), std::string(16, 'x'));
         },
         {"u", "part", "-o=0", "new.bin"}, -1, IMAGE_HEAD, "\nERROR: specified Flash image has wrong size\n", 1,
         [](const TempDir& d, const std::string&) { EXPECT_EQ(read_file(d.file("flash.bin")).size(), MB2 - 1); }},
        {"full disk at the tail of a new image", [](const TempDir& d) {
             // Without an image the run has to create one. 512k is 524288 bytes and the limit
             // 524280, so only the last 8 bytes do not fit: the failure comes after 100% is shown,
             // and the new file must be gone.
             std::remove(d.file("flash.bin").c_str());
             write_file(d.file("new.bin"), std::string(16, 'x'));
         },
         {"-s=512k", "u", "part", "-o=0", "new.bin"}, 0x80000 - 8, "100%\b\b\b\bDelete image file.\n",
         "\nERROR: can't write image\nFile too large\n", 7,
         [](const TempDir& d, const std::string&) { EXPECT_FALSE(path_exists(d.file("flash.bin"))); }},

        // Firmware files.
        {"info, a firmware file that does not exist", nullptr, {"i", "logo", "none.bin"}, -1,
         "Open file none.bin: ", "\nERROR: can't open 'none.bin'\nNo such file or directory\n", 5, image_untouched},
        {"verify, a directory in place of the firmware file", [](const TempDir& d) { mkdir(d.file("dir.bin").c_str(), 0755); },
         {"v", "all", "dir.bin"}, -1, "Open file dir.bin: ", "\nERROR: can't open 'dir.bin'\nIs a directory\n", 5,
         image_untouched},
        {"update, a BIOS file that ends inside its header", [](const TempDir& d) {
             // The file is the first 60 characters of the header line and no BIOS data, so the run
             // ends before any "Check" text.
             write_file(d.file("bios.bin"), sample::make_header_line({}, sample::make_bios()).substr(0, 60));
         },
         {"-c", "u", "bios", "bios.bin"}, -1, "Open file bios.bin: ", "\nERROR: can't read file\n", 5, image_untouched},
        {"update, a BIOS file that ends before its core", [](const TempDir& d) {
             // A bare BIOS without a header line, cut to 0x20000 bytes: the 131072 in the expected
             // output.
             write_file(d.file("bios.rom"), text(sample::make_bios()).substr(0, 0x20000));
         },
         {"-c", "u", "bios", "bios.rom"}, -1, "Check 131072 bytes: ", "\nERROR: can't read file\n", 5, image_untouched},
        {"info, a BIOS file that ends before its core", [](const TempDir& d) {
             write_file(d.file("bios.rom"), text(sample::make_bios()).substr(0, 0x20000));
         },
         {"-c", "i", "bios", "bios.rom"}, -1, "Check 131072 bytes: ", "\nERROR: can't read file\n", 5, image_untouched},
        {"info, a logo file that ends inside its header", [](const TempDir& d) {
             write_file(d.file("logo.bin"), text(sample::make_logo()).substr(0, 40));
         },
         {"i", "logo", "logo.bin"}, -1, "Check 40 bytes: ", "\nERROR: can't read file\n", 5, image_untouched},
        {"info, a logo file that ends inside its length", [](const TempDir& d) {
             // The expected message is "cant read file" here and "can't read file" in the header
             // cases; the comparison is exact, so the two must be kept apart.
             write_file(d.file("logo.bin"), logo_cut_in_its_length());
         },
         {"i", "logo", "logo.bin"}, -1, "%\b\b\b\b", "\nERROR: cant read file\n", 5, image_untouched},
        {"update, a logo file that ends inside its length", [](const TempDir& d) {
             write_file(d.file("logo.bin"), logo_cut_in_its_length());
         },
         {"u", "logo", "logo.bin"}, -1, "%\b\b\b\b", "\nERROR: cant read file\n", 5, image_untouched},
        {"info, a Quorix file that ends inside its first header", [](const TempDir& d) {
             write_file(d.file("qx.bin"), text(sample::make_qx()).substr(0, 6));
         },
         {"i", "qx", "qx.bin"}, -1, "Check 6 bytes: ", "\nERROR: can't read file\n", 5, image_untouched},
        {"info, a Quorix file that ends inside its second section", [](const TempDir& d) {
             write_file(d.file("qx.bin"), qx_cut_in_second_section());
         },
         {"i", "qx", "qx.bin"}, -1, "%\b\b\b\b", "\nERROR: cant read file\n", 5, image_untouched},
        {"update, a Quorix file that ends inside its second section", [](const TempDir& d) {
             write_file(d.file("qx.bin"), qx_cut_in_second_section());
         },
         {"u", "qx", "qx.bin"}, -1, "%\b\b\b\b", "\nERROR: cant read file\n", 5, image_untouched},

        // The file a save creates.
        {"save with -y onto a directory", [](const TempDir& d) { mkdir(d.file("out.bin").c_str(), 0755); },
         {"s", "part", "-o=0", "-l=100", "-y", "out.bin"}, -1, "Create file out.bin:\n",
         "\nERROR: can't create 'out.bin'\nIs a directory\n", 5,
         [](const TempDir& d, const std::string& before) {
             // The -y must not lead to the directory being removed or replaced.
             EXPECT_TRUE(is_directory(d.file("out.bin")));
             image_untouched(d, before);
         }},
        {"save into a directory that does not exist", nullptr, {"s", "part", "-o=0", "-l=100", "no/out.bin"}, -1,
         "Create file no/out.bin:\n", "\nERROR: can't create 'no/out.bin'\nNo such file or directory\n", 5,
         image_untouched},
        {"save, the disk full 100 bytes before the end", nullptr, {"s", "all", "out.bin"}, MB2 - 100,
         "Delete 'out.bin'.\n", "\nERROR: can't write file\nFile too large\n", 5,
         [](const TempDir& d, const std::string& before) {
             // The limit stops the save at 2097052 of 2097152 bytes, and even a nearly complete
             // file has to be deleted.
             EXPECT_FALSE(path_exists(d.file("out.bin")));
             image_untouched(d, before);
         }},
        {"save of a logo, the disk full inside it", nullptr, {"s", "logo", "out.bin"}, 0x1000,
         "Delete 'out.bin'.\n", "\nERROR: can't write file\nFile too large\n", 5,
         [](const TempDir& d, const std::string&) { EXPECT_FALSE(path_exists(d.file("out.bin"))); }},
    };
}

TEST(FileFaults, EachEndsWithItsMessageAndLosesNothing) {
    const std::string flash = sample_flash();
    for (const Fault& f : faults()) {
        // A new directory for each case, so nothing a case leaves behind reaches the next.
        TempDir dir;
        write_file(dir.file("flash.bin"), flash);
        if (f.prepare) f.prepare(dir);
        // Read after prepare, so a case that shortens the image is judged against the short one. A
        // directory is ruled out first because it has no contents to read.
        const std::string before = path_exists(dir.file("flash.bin")) && !is_directory(dir.file("flash.bin"))
                                       ? read_file(dir.file("flash.bin"))
                                       : std::string();
        std::vector<std::string> arguments = {SERVICE_WORD, "-i"};
        arguments.insert(arguments.end(), f.arguments.begin(), f.arguments.end());
        const RunResult r =
            run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path(), .file_size_limit = f.file_size_limit});
        EXPECT_EQ(visible(r.err), visible(f.err)) << f.name;
        EXPECT_EQ(r.exit_code, f.exit_code) << f.name;
        EXPECT_TRUE(ends_with(r.out, f.out_tail)) << f.name << ": " << visible(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0));
        if (f.check) f.check(dir, before);
    }
}

// A file that shrinks under the program: the program is held at its first output (the first
// progress figure of the step named) while the file is cut to `size`, then goes on.
RunResult shrink_at_first_output(const TempDir& dir, const std::vector<std::string>& arguments,
                                 const std::string& file, off_t size) {
    Session run(hold_first_output, PROGRAM, arguments, dir.path());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has a
    // result to give.
    EXPECT_TRUE(run.wait_until_held()) << "the program never wrote";
    // Must come between the hold and finish(): the program has begun its step but cannot go on
    // until its output is taken.
    EXPECT_EQ(truncate(dir.file(file).c_str(), size), 0);
    return run.finish();
}

TEST(FileFaults, AnImageThatShrinksDuringASaveLeavesNoFile) {
    TempDir dir;
    const std::string flash = sample_flash();
    write_file(dir.file("flash.bin"), flash);
    const RunResult r = shrink_at_first_output(dir, {SERVICE_WORD, "-i", "s", "all", "out.bin"}, "flash.bin", 0);
    EXPECT_EQ(r.out.find("Read 2097152 bytes:   0%"), r.out.find("Read ")) << "held at the first figure";
    EXPECT_EQ(r.exit_code, 7);
    // Position 0 makes this a test of the beginning; the offset after it is left open, as it
    // depends on how much was read before the cut.
    EXPECT_EQ(r.err.rfind("\nERROR: can't read flash.bin offset ", 0), 0U) << visible(r.err);
    EXPECT_TRUE(ends_with(r.err, "h\n")) << visible(r.err);  // the end of the file: no system text
    EXPECT_TRUE(ends_with(r.out, "Delete 'out.bin'.\n")) << visible(r.out.substr(r.out.size() - 60));
    EXPECT_FALSE(path_exists(dir.file("out.bin")));
}

TEST(FileFaults, AnImageThatShrinksDuringADumpEndsIt) {
    TempDir dir;
    write_file(dir.file("flash.bin"), sample_flash());
    Session run(PROGRAM, {SERVICE_WORD, "-i", "d", "all"}, dir.path());
    // The prompt itself holds the program here, so no held output is needed: it waits for a key
    // while the image is cut.
    ASSERT_TRUE(run.wait_for("Press a key to continue")) << visible(run.out());
    ASSERT_EQ(truncate(dir.file("flash.bin").c_str(), 0), 0);
    run.send_keys("A");  // the rest without prompts, up to the first page that cannot be read
    const RunResult r = run.finish();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err.rfind("\nERROR: can't read flash.bin offset ", 0), 0U) << visible(r.err);
    // Pages are 256 bytes, so a page's offset in hex ends in 00.
    EXPECT_TRUE(ends_with(r.err, "00h\n")) << visible(r.err);  // the start of a page
}

TEST(FileFaults, AFirmwareFileThatShrinksDuringTheLoadChangesNothing) {
    TempDir dir;
    const std::string flash = sample_flash();
    write_file(dir.file("flash.bin"), flash);
    // As large as the image, as "u all" replaces all of it, and filled with one value so that any
    // byte written would show.
    write_file(dir.file("new.bin"), std::string(MB2, '\x5A'));
    const RunResult r = shrink_at_first_output(dir, {SERVICE_WORD, "-i", "u", "all", "new.bin"}, "new.bin", 0x1000);
    EXPECT_NE(r.out.find("Load 2097152 bytes: "), std::string::npos) << visible(r.out);
    // The load has to fail before the check of the data begins, and so before the flash is
    // touched.
    EXPECT_EQ(r.out.find("Check 2097152"), std::string::npos) << visible(r.out);
    EXPECT_EQ(visible(r.err), visible("\nERROR: can't read file\n"));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == flash);
}

}  // namespace
}  // namespace vortane::testing
