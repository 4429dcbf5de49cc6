// End to end: the program deletes and replaces only what it made. Save targets and firmware
// sources that are not regular files (FIFOs, device nodes, symbolic links, directories) and
// empty data files are refused with their messages before anything is written; a save that
// fails for a full disk leaves the old file as it was and no temporary file; a file that
// appears under the target's name during a save without -y is kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

// The image size, 2,097,152 bytes. Expected messages spell it out as "200000h" and "2097152", so a
// change here means changing those texts too.
constexpr std::size_t MB2 = 0x200000;
const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";

// The term i >> 10 moves the sequence on by one per 1,024 bytes, so a block written at the wrong
// offset nearby shows. With seed 1, byte 0 is 1 and byte 1024 is 2, because 1024 * 11 is a
// multiple of 256. Seeds 1 and 2 differ at every position, so old and new data can't be confused.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 11 + seed + (i >> 10)) & 0xFF);
    return bytes;
}

// The size test must come first: with a tail longer than s, the unsigned subtraction would wrap
// round and compare would throw.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Uses lstat, so a symbolic link is reported as a link and not as what it leads to. A missing name
// gives 0, which matches no file kind.
mode_t kind_of(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// readlink writes no terminating zero, so the string is built from the returned length. A name
// that is missing or not a link gives an empty string.
std::string link_target(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

// One row of the refusal table. Standard error and the exit code must match in full, standard
// output just at its end. An empty prepare or check is skipped.
struct Refusal {
    const char* name;
    std::function<void(const TempDir&)> prepare;  // flash.bin holds the old data already
    std::vector<std::string> arguments;           // after the service word and -i
    std::string out_tail;
    std::string err;
    int exit_code;
    std::function<void(const TempDir&)> check;  // the object in the way is as it was
    // A Unix symbolic link: wine shows it to a Windows program as the file it leads to, so
    // vortane.exe under wine cannot see it (a Windows link is a reparse point, refused alike).
    bool unix_link = false;
};

// A variable that is set but empty counts as not under wine; a value such as "0" counts as under
// wine.
bool under_wine() {
    const char* flag = std::getenv("VORTANE_E2E_WINE");
    return flag != nullptr && *flag != '\0';
}

// Expected exit codes in the table: 5 for an object that is not a regular file, 6 for a source
// without data, 7 for an image that can't be opened or created.
std::vector<Refusal> refusals() {
    // The inner lambda copies the name pointer, not the text, which holds because the rows pass
    // string literals. Opening a FIFO for reading normally blocks until a writer comes, so a
    // program that opened it without care would hang here.
    const auto fifo = [](const char* name) { return [=](const TempDir& d) { mkfifo(d.file(name).c_str(), 0644); }; };
    // A device node of its own (the numbers of /dev/null): deleting it would show.
    const auto node = [](const char* name) {
        // Creating a character device normally needs root rights; without them there is no node
        // and the row fails.
        return [=](const TempDir& d) { mknod(d.file(name).c_str(), S_IFCHR | 0666, makedev(1, 3)); };
    };
    const auto is_fifo = [](const char* name) {
        // The cast gives both sides of EXPECT_EQ the same unsigned type, as S_IFIFO is a plain
        // integer constant.
        return [=](const TempDir& d) { EXPECT_EQ(kind_of(d.file(name)), static_cast<mode_t>(S_IFIFO)); };
    };
    const auto is_node = [](const char* name) {
        return [=](const TempDir& d) { EXPECT_EQ(kind_of(d.file(name)), static_cast<mode_t>(S_IFCHR)); };
    };
    const std::string not_regular = "\nERROR: file 'out.bin' is not a regular file\n";
    const std::string create_line = "Create file out.bin:\n";
    return {
        // Save targets, with -y: without it the name's existence already ends the save.
        {"save onto a FIFO", fifo("out.bin"), {"s", "all", "-y", "out.bin"}, create_line, not_regular, 5,
         is_fifo("out.bin")},
        {"save onto a device node", node("out.bin"), {"s", "all", "-y", "out.bin"}, create_line, not_regular, 5,
         is_node("out.bin")},
        {"save onto a symbolic link to a file", [](const TempDir& d) {
             write_file(d.file("old.bin"), "old");
             // The target is relative, so it resolves inside the temporary directory, and
             // link_target can later be compared with the same short text.
             symlink("old.bin", d.file("out.bin").c_str());
         },
         {"s", "all", "-y", "out.bin"}, create_line, not_regular, 5,
         [](const TempDir& d) {
             // Two ways to lose data are covered: replacing the link itself, and writing through
             // it into old.bin.
             EXPECT_EQ(link_target(d.file("out.bin")), "old.bin");
             EXPECT_EQ(read_file(d.file("old.bin")), "old");
         },
         true},
        {"save onto a dangling symbolic link, no -y", [](const TempDir& d) { symlink("gone", d.file("out.bin").c_str()); },
         {"s", "all", "out.bin"}, create_line, not_regular, 5,
         [](const TempDir& d) { EXPECT_EQ(link_target(d.file("out.bin")), "gone"); }, true},
        {"save onto a symbolic link to a device node", [](const TempDir& d) {
             mknod(d.file("node").c_str(), S_IFCHR | 0666, makedev(1, 3));
             symlink("node", d.file("out.bin").c_str());
         },
         {"s", "all", "-y", "out.bin"}, create_line, not_regular, 5,
         [](const TempDir& d) {
             EXPECT_EQ(link_target(d.file("out.bin")), "node");
             EXPECT_EQ(kind_of(d.file("node")), static_cast<mode_t>(S_IFCHR));
         },
         true},
        // Firmware sources.
        {"update from an empty file", [](const TempDir& d) { write_file(d.file("e.bin"), ""); },
         {"u", "all", "e.bin"}, "Open file e.bin: OK  \n", "\nERROR: file 'e.bin' is empty\n", 6, nullptr},
        {"verify an empty file", [](const TempDir& d) { write_file(d.file("e.bin"), ""); },
         {"v", "all", "e.bin"}, "Open file e.bin: OK  \n", "\nERROR: file 'e.bin' is empty\n", 6, nullptr},
        {"update of a BIOS whose file holds only its header", [](const TempDir& d) {
             // The file is 13 bytes long, 12 of tag and one zero byte, yet the expected message is
             // the one for an empty file: what counts is the data left after the header.
             write_file(d.file("e.bin"), std::string("<Firmware />", 12) + std::string(1, '\0'));
         },
         {"-c", "u", "bios", "e.bin"}, "Open file e.bin: OK  \n", "\nERROR: file 'e.bin' is empty\n", 6, nullptr},
        {"update from a FIFO", fifo("f.bin"), {"u", "all", "f.bin"}, "Open file f.bin: ",
         "\nERROR: file 'f.bin' is not a regular file\n", 5, is_fifo("f.bin")},
        {"verify a device node", node("n.bin"), {"v", "all", "n.bin"}, "Open file n.bin: ",
         "\nERROR: file 'n.bin' is not a regular file\n", 5, is_node("n.bin")},
        {"info on a FIFO", fifo("f.bin"), {"i", "logo", "f.bin"}, "Open file f.bin: ",
         "\nERROR: file 'f.bin' is not a regular file\n", 5, is_fifo("f.bin")},
        // The image.
        {"info on a directory as the image", [](const TempDir& d) {
             // The regular flash.bin written by the test must go first, since mkdir fails on a
             // name already taken.
             std::remove(d.file("flash.bin").c_str());
             mkdir(d.file("flash.bin").c_str(), 0755);
         },
         {"i", "all"}, IMAGE_HEAD, "\nERROR: can't open Flash image 'flash.bin'\nIs a directory\n", 7, nullptr},
        {"update, no directory for a new image", nullptr, {"-i=no/flash.bin", "u", "all", "new.bin"},
         "Create image: ", "\nERROR: can't create image 'no/flash.bin'\nNo such file or directory\n", 7, nullptr},
    };
}

TEST(NothingLost, WhatIsNotARegularFileOrHoldsNoDataIsRefusedAndLeftAsItWas) {
    const std::string old_data = pattern(MB2, 1);
    for (const Refusal& f : refusals()) {
        if (f.unix_link && under_wine()) continue;
        TempDir dir;
        write_file(dir.file("flash.bin"), old_data);
        write_file(dir.file("new.bin"), pattern(MB2, 2));
        // Runs after flash.bin is written, because a row may replace it, and before the listing is
        // taken, so that the listing includes the objects the row makes.
        if (f.prepare) f.prepare(dir);
        const std::vector<std::string> before = list_directory(dir.path());
        // The row's arguments come after the plain -i, so a row can name another image with a
        // second -i=, as the missing-directory row does.
        std::vector<std::string> arguments = {SERVICE_WORD, "-i"};
        arguments.insert(arguments.end(), f.arguments.begin(), f.arguments.end());
        const RunResult r = run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(r.err), visible(f.err)) << f.name;
        EXPECT_EQ(r.exit_code, f.exit_code) << f.name;
        EXPECT_TRUE(ends_with(r.out, f.out_tail)) << f.name << ": " << visible(r.out);
        // Compares names, so it also catches a leftover temporary file or a file created through
        // the dangling link.
        EXPECT_EQ(list_directory(dir.path()), before) << f.name << ": a file was added or removed";
        // In one row flash.bin is a directory and has no content to read. EXPECT_TRUE on the
        // comparison keeps a failure from printing 2 MB of data.
        if (kind_of(dir.file("flash.bin")) == S_IFREG) {
            EXPECT_TRUE(read_file(dir.file("flash.bin")) == old_data) << f.name;
        }
        if (f.check) f.check(dir);
    }
}

// RLIMIT_FSIZE for what the test starts next; SIGXFSZ keeps its default action there, so the
// program itself must ignore it.
class FileSizeLimit {
public:
    // Lowers just the soft limit and keeps the hard one, so the destructor may raise it again
    // without special rights. The limit binds the test process as well and is inherited by a child
    // started while it is in force. With SIGXFSZ ignored, a write beyond it fails with an error,
    // which stands in for a full disk.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy would restore the saved limit a second time, possibly while another object's limit
    // should hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

TEST(NothingLost, AFullDiskDuringASaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        rlim_t limit;
    };
    // The limits stop the save at different points: after 2,097,052 bytes, after 1 byte, and after
    // 2,048 bytes, which is less than the 3000 asked for whether that is read as decimal or
    // hexadecimal.
    const Case CASES[] = {
        {"save all with -y, full 100 bytes before the end", {"s", "all", "-y", "out.bin"}, MB2 - 100},
        {"save all with -y, full at once", {"s", "all", "-y", "out.bin"}, 1},
        {"save part with -y, full inside the first chunk", {"s", "part", "-o=0", "-l=3000", "-y", "out.bin"}, 0x800},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        // Both files must be written before the limit is set, as it would stop the test's own
        // writes too.
        write_file(dir.file("flash.bin"), pattern(MB2, 3));
        write_file(dir.file("out.bin"), "the old backup");
        std::vector<std::string> arguments = {SERVICE_WORD, "-i"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult r;
        {
            // The block keeps the limit in force until the program has ended, then lifts it before
            // the checks. r is declared outside so that the result outlives it.
            const FileSizeLimit limit(c.limit);
            Session run(PROGRAM, arguments, dir.path());
            r = run.finish();
        }
        EXPECT_EQ(r.signal, 0) << c.name << ": ended by a signal";
        EXPECT_EQ(r.exit_code, 5) << c.name;
        EXPECT_EQ(visible(r.err), visible("\nERROR: can't write file\n" + file_limit_text() + "\n")) << c.name;
        // The message names out.bin, but the checks below show that the old out.bin is still there
        // with its content.
        EXPECT_TRUE(ends_with(r.out, "Delete 'out.bin'.\n")) << c.name << ": " << visible(r.out);
        EXPECT_TRUE(read_file(dir.file("out.bin")) == "the old backup") << c.name;
        // The parentheses round the vector are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "out.bin"})) << c.name;
    }
}

TEST(NothingLost, AFileThatAppearsDuringASaveWithoutOverwriteIsKept) {
    TempDir dir;
    write_file(dir.file("flash.bin"), pattern(MB2, 4));
    Session run(PROGRAM, {SERVICE_WORD, "-i", "s", "all", "out.bin"}, dir.path());
    // Once this text is out, the save has begun with the name still free. Writing out.bin earlier
    // would test the refusal at the start instead.
    ASSERT_TRUE(run.wait_for("Read 2097152 bytes: ")) << visible(run.out());
    run.hold_output();  // the save stays inside its reading
    write_file(dir.file("out.bin"), "written by someone else");
    const RunResult r = run.finish();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(visible(r.err), visible("\nERROR: file 'out.bin' already exists\nUse option -y to overwrite.\n"));
    // The "OK" before the deletion shows that reading finished and the clash was found afterwards,
    // when the data was to get its final name.
    EXPECT_TRUE(ends_with(r.out, "OK  \nDelete 'out.bin'.\n")) << visible(r.out.substr(r.out.size() - 60));
    EXPECT_EQ(read_file(dir.file("out.bin")), "written by someone else");
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "out.bin"}));
}

// The message gives the limit of the chosen region: 2,097,152 bytes for the whole image, 196,608
// (30000h) for the logo.
TEST(NothingLost, AHugeSparseFirmwareFileIsReadOnlyAsFarAsItsRegionPlusOneByte) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case CASES[] = {
        {"update all", {"u", "all", "big.bin"}, "\nERROR: file size > 2097152 bytes\n"},
        {"verify all", {"v", "all", "big.bin"}, "\nERROR: file size > 2097152 bytes\n"},
        {"update logo", {"u", "logo", "big.bin"}, "\nERROR: file size > 196608 bytes\n"},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        write_file(dir.file("flash.bin"), pattern(MB2, 8));
        write_file(dir.file("big.bin"), "");
        // The size is 2 to the power of 32, so a size cut to 32 bits would become 0 and the file
        // would look empty. An empty file also ends with exit code 6, so the message is what tells
        // the two apart.
        ASSERT_EQ(truncate(dir.file("big.bin").c_str(), 0x100000000LL), 0);  // 4 GB, sparse
        std::vector<std::string> arguments = {SERVICE_WORD, "-i"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult r = run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(r.exit_code, 6) << c.name;
        EXPECT_EQ(r.out.find("Compare"), std::string::npos) << c.name;
    }
}

TEST(NothingLost, AnImageCreationKilledHalfWayLeavesNothingAndTheNextUpdateCreatesIt) {
    TempDir dir;
    write_file(dir.file("new.bin"), pattern(0x1000, 9));
    const std::vector<std::string> arguments = {SERVICE_WORD, "-i", "u", "part", "-o=0", "new.bin"};
    {
        // Held at the first figure of the fill
        Session run(hold_first_output, PROGRAM, arguments, dir.path());
        // Without this the kill could come before the creation starts or after it ends, and the
        // test would prove nothing.
        ASSERT_TRUE(run.wait_until_held());
        run.signal(SIGKILL);
        // Confirms that the signal ended the program, not a normal exit before it arrived.
        EXPECT_EQ(run.finish().signal, SIGKILL);
    }
    EXPECT_FALSE(path_exists(dir.file("flash.bin"))) << "a short image under the image's name";
    // SIGKILL cannot be caught: its temporary file stays, under a name no run uses again.
    const RunResult r = run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << visible(r.err);
    const std::string image = read_file(dir.file("flash.bin"));
    // The update supplies just 4,096 bytes at offset 0, but the created image must have its full
    // size.
    ASSERT_EQ(image.size(), MB2);
    EXPECT_TRUE(image.compare(0, 0x1000, pattern(0x1000, 9)) == 0);
}

}  // namespace
}  // namespace vortane::testing
