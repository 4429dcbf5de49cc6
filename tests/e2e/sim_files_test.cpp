// End to end: the files vortane-sim keeps. A report to a target that is no regular file (a
// device, a FIFO, /dev/stdout) is written in place, never replaced; a regular report or flash
// file is replaced whole, with its mode, through a symbolic link the file it leads to; what
// cannot be used is refused before the program runs (exit 125, with the reason); the flash
// file is written back only when the run changed it; a file size limit is an error, not the
// end of the process. No temporary file is left anywhere.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_test_support.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

// Runs vortane-sim as a separate process in fresh temporary directories and judges it by what it
// leaves there: contents, modes, inode numbers, link texts and the list of names. The command
// lines come from reading(), which leaves the flash alone, and erasing(), which makes a write-back
// necessary. Where a report's text matters, reference() first makes the same run with a plain
// report file, and the run under test must match it. An entry that keeps its inode was written in
// place or not touched; a new inode means it was replaced.
constexpr std::size_t MB2 = 0x200000;

// A run that reads the flash and changes nothing, and one that erases a sector.
std::vector<std::string> reading() { return {SERVICE_WORD, "i", "part", "-o=1fc000", "-l=1"}; }
// The 1000 bytes (decimal) lie within the first sector, so a run turns all 1000h bytes from 0 to
// FF.
std::vector<std::string> erasing() { return {SERVICE_WORD, "e", "part", "-o=0", "-l=1000"}; }

// Adding the sector number makes neighbouring sectors differ, so data that ends up one sector off
// is noticed: byte 0 is 00 and byte 1 is 07, while byte 1000h is 7000h + 1, cut to 01.
std::string flash_pattern() {
    std::string bytes(MB2, '\0');
    for (std::size_t i = 0; i < MB2; ++i) bytes[i] = static_cast<char>((i * 7 + (i >> 12)) & 0xFF);
    return bytes;
}

// With follow off, a symbolic link is described itself and not its target. A failed call marks the
// test as failed but does not stop it, and the caller gets a zeroed structure.
struct stat status_of(const std::string& name, bool follow = true) {
    struct stat info {};
    EXPECT_EQ(follow ? ::stat(name.c_str(), &info) : ::lstat(name.c_str(), &info), 0) << name;
    return info;
}

std::string link_text(const std::string& name) {
    char text[4096];
    const ssize_t length = ::readlink(name.c_str(), text, sizeof text);
    // readlink adds no terminating zero, so the length has to come from its result. A name that is
    // no link gives an empty text, which then fails the comparison with the expected target.
    return length < 0 ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

// What the reading run prints and reports, from a run with its report in a plain new file.
struct Reference {
    // Standard output alone; the report goes to its own file and is kept apart, so that tests can
    // expect the two one after the other.
    std::string out;
    std::string report;
};

// The report is compared byte for byte with reports sent to other targets, so this works only for
// programs whose report does not depend on where it is written.
Reference reference(const std::vector<std::string>& program) {
    TempDir dir;
    const RunResult r = run_sim({"--report=" + dir.file("report.json")}, program);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return {r.out, read_file(dir.file("report.json"))};
}

// The system's own /dev/null and /dev/stdout are never given: a simulator that replaced its
// target would replace them for the whole machine. A null device made in the test's directory
// (where the system allows it) and a link like /dev/stdout's stand in for them.
TEST(SimReportTarget, OneThatIsNoRegularFileIsWrittenInPlace) {
    const Reference expected = reference(reading());
    // Makes sure that the reference is a real report of a successful run before anything is
    // compared with it.
    ASSERT_NE(expected.report.find("\"exit_code\": 0,"), std::string::npos);
    TempDir devices;
    const std::string null_device = devices.file("null");
    // Making a device node usually needs privileges; where it is refused, this part is left out
    // and the rest of the test still runs.
    if (::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        SCOPED_TRACE("a null device");
        const struct stat before = status_of(null_device, false);
        const RunResult r = run_sim({"--report=" + null_device}, reading());
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        const struct stat after = status_of(null_device, false);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        // A replacement under the same name would be a new entry with its own inode, so the same
        // number shows that the device itself was written to.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    ASSERT_EQ(::symlink("/proc/self/fd/1", devices.file("stdout").c_str()), 0);
    // The path is resolved in the process that opens it, so in the simulator it leads to the
    // simulator's own standard output. There the report follows the program's text.
    for (const std::string& name : {devices.file("stdout"), std::string("/proc/self/fd/1")}) {
        SCOPED_TRACE(name + ", a pipe");
        const RunResult r = run_sim({"--report=" + name}, reading());
        EXPECT_EQ(visible(r.out), visible(expected.out + expected.report));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
    }
    EXPECT_EQ(link_text(devices.file("stdout")), "/proc/self/fd/1");
    {
        SCOPED_TRACE("a FIFO, read by another process");
        TempDir dir;
        const std::string fifo = dir.file("report.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string got;
        // The reader needs its own thread because run_sim returns only after the simulator has
        // ended, and a writer can wait on a FIFO for its reader. Leave no ASSERT between here and
        // join(): an early return would destroy a joinable thread, which ends the whole test
        // process.
        std::thread reader([&] {
            // Without waiting for a writer, and giving up after a while: a simulator that never
            // opens the FIFO must fail the test, not hang it.
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            char chunk[4096];
            // The wait of 20 seconds starts anew for each chunk. A read of 0 means that the writer
            // has closed the FIFO and the report is complete; EAGAIN just leads to another wait. A
            // failed open skips the loop, so the test fails on an empty text.
            for (pollfd ready{fd, POLLIN, 0}; fd >= 0 && ::poll(&ready, 1, 20000) > 0;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
                if (n == 0 || (n < 0 && errno != EAGAIN)) break;
            }
            if (fd >= 0) ::close(fd);
        });
        const RunResult r = run_sim({"--report=" + fifo}, reading());
        // The thread writes to got, so it must have ended before the comparison.
        reader.join();
        EXPECT_EQ(got, expected.report);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(S_ISFIFO(status_of(fifo, false).st_mode)) << "still a FIFO";
        EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"report.fifo"});
    }
}

// The shell has already opened out.txt for the program's output. Replacing the file would lose
// that text, and writing through a newly opened descriptor would start at offset 0 and overwrite
// it, so the report has to go after it.
TEST(SimReportTarget, TheFileStandardOutputGoesToIsAppendedTo) {
    const Reference expected = reference(reading());
    const struct {
        const char* name;
        // The second case names the file directly, with nothing in the name to tell that standard
        // output goes there too.
        std::string report_option;  // relative to the directory the shell runs in
    } cases[] = {{"a link to /proc/self/fd/1", "--report=stdout"}, {"the same file by its name", "--report=out.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
        // The program's path is quoted but the arguments after it are not, so they must hold no
        // spaces or characters special to the shell. With exec the simulator takes the shell's
        // place, and its exit code is the one seen.
        std::string command = "exec '" + std::string(SIM_PROGRAM) + "' " + c.report_option + " --";
        for (const std::string& argument : reading()) command += " " + argument;
        const RunResult r = run_binary("/bin/sh", {"-c", command + " > out.txt"}, {.input = "", .directory = dir.path()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(visible(read_file(dir.file("out.txt"))), visible(expected.out + expected.report));
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"out.txt", "stdout"}));
        EXPECT_EQ(link_text(dir.file("stdout")), "/proc/self/fd/1");
    }
}

TEST(SimReportTarget, ARegularFileIsReplacedWholeWithItsMode) {
    const Reference expected = reference(reading());
    struct Case {
        const char* name;
        // Prepares the directory before the run; the mode to be kept is read after this step.
        std::function<void(const TempDir&)> set_up;
        std::string report;  // the name given
        std::string file;    // the file that gets the report
        // The complete listing expected afterwards, in order; a leftover temporary file would show
        // up as an extra name.
        std::vector<std::string> left;
    };
    // 255 bytes is the usual limit for one name on Linux file systems, so a temporary name made by
    // adding to this one would be refused as too long.
    const std::string long_name(255, 'r');
    const Case cases[] = {
        {"an old report of mode 0640",
         [](const TempDir& d) {
             // 0640 here and 0604 below differ from the 0644 that a new file commonly gets, so a
             // replacement that does not carry the mode over is noticed.
             write_file(d.file("report.json"), "old");
             ::chmod(d.file("report.json").c_str(), 0640);
         },
         "report.json", "report.json", {"report.json"}},
        {"a symbolic link to a report of mode 0604",
         [](const TempDir& d) {
             write_file(d.file("real.json"), "old");
             ::chmod(d.file("real.json").c_str(), 0604);
             ::symlink("real.json", d.file("link.json").c_str());
         },
         "link.json", "real.json", {"link.json", "real.json"}},
        {"a link to a file not there yet", [](const TempDir& d) { ::symlink("real.json", d.file("link.json").c_str()); },
         "link.json", "real.json", {"link.json", "real.json"}},
        {"a new file of the longest name", [](const TempDir&) {}, long_name, long_name, {long_name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.set_up(dir);
        // Follows links and must be asked before the run. For a link to a missing file there is no
        // old mode, and the comparison below is left out.
        const bool existed = path_exists(dir.file(c.file));
        const mode_t mode = existed ? status_of(dir.file(c.file)).st_mode : 0;
        const RunResult r = run_sim({"--report=" + dir.file(c.report)}, reading());
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_file(dir.file(c.file)), expected.report);
        if (existed) {
            EXPECT_EQ(status_of(dir.file(c.file)).st_mode, mode);
        }
        // The two names differ in the cases with a link: the report must arrive in the target
        // while the link keeps its text.
        if (c.report != c.file) {
            EXPECT_EQ(link_text(dir.file(c.report)), c.file) << "the link stays a link";
        }
        EXPECT_EQ(list_directory(dir.path()), c.left);
    }
}

TEST(SimFiles, WhatCannotBeUsedIsRefusedBeforeTheRun) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> set_up;
        std::vector<std::string> options;  // with the directory's names: FLASH and REPORT below
        std::string err;                   // after "vortane-sim: "; DIR stands for the directory
        std::vector<std::string> left;
    };
    const std::string flash = flash_pattern();
    // The lambda holds its own copy of the pattern, so the case that captures this lambda in turn
    // carries everything it needs.
    auto flash_file = [flash](const TempDir& d) { write_file(d.file("flash.bin"), flash); };
    const Case cases[] = {
        {"report: a directory", [](const TempDir& d) { ::mkdir(d.file("r").c_str(), 0755); }, {"--report=DIR/r"},
         "can't write 'DIR/r': Is a directory", {"r"}},
        {"report: a missing directory", [](const TempDir&) {}, {"--report=DIR/gone/r.json"},
         "can't write 'DIR/gone/r.json': No such file or directory", {}},
        {"report: under a file", [](const TempDir& d) { write_file(d.file("plain"), "x"); }, {"--report=DIR/plain/r.json"},
         "can't write 'DIR/plain/r.json': Not a directory", {"plain"}},
        {"report: a file of two names",
         [](const TempDir& d) {
             write_file(d.file("r.json"), "old");
             ::link(d.file("r.json").c_str(), d.file("twin.json").c_str());
         },
         {"--report=DIR/r.json"},
         "report file 'DIR/r.json' has 2 names (hard links), which its replacement would part: give it a name of its own",
         {"r.json", "twin.json"}},
        // A zero device of its own, not the system's (see above); where none can be made, a FIFO
        // takes its place.
        {"flash: an endless device",
         [](const TempDir& d) {
             if (::mknod(d.file("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) ::mkfifo(d.file("zero").c_str(), 0600);
         },
         {"--flash=DIR/zero"}, "flash file 'DIR/zero' is not a regular file", {"zero"}},
        {"flash: a FIFO", [](const TempDir& d) { ::mkfifo(d.file("f").c_str(), 0600); }, {"--flash=DIR/f"},
         "flash file 'DIR/f' is not a regular file", {"f"}},
        {"flash: a directory", [](const TempDir& d) { ::mkdir(d.file("f").c_str(), 0755); }, {"--flash=DIR/f"},
         "flash file 'DIR/f' is not a regular file", {"f"}},
        {"flash: a file of two names",
         [flash_file](const TempDir& d) {
             // With a second name the file has a link count of 2. A replacement would give one
             // name new contents and leave the twin with the old, so the simulator has to refuse.
             flash_file(d);
             ::link(d.file("flash.bin").c_str(), d.file("twin.bin").c_str());
         },
         {"--flash=DIR/flash.bin"},
         "flash file 'DIR/flash.bin' has 2 names (hard links), which its write-back would part: give it a name of its own",
         {"flash.bin", "twin.bin"}},
        {"flash: a loop of links",
         [](const TempDir& d) {
             ::symlink("b", d.file("a").c_str());
             ::symlink("a", d.file("b").c_str());
         },
         {"--flash=DIR/a"}, "can't open 'DIR/a': Too many levels of symbolic links", {"a", "b"}},
        {"flash: another size", [](const TempDir& d) { write_file(d.file("flash.bin"), std::string(MB2 + 1, 'x')); },
         {"--flash=DIR/flash.bin", "--chip=sst49lf016c"},
         "flash file 'DIR/flash.bin' has 2097153 bytes, not the 2097152 of the sst49lf016c", {"flash.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.set_up(dir);
        auto contents = [&] {
            std::vector<std::string> texts;
            for (const std::string& name : c.left) {
                struct stat info {};
                // lstat, so that regular files alone are read: reading the FIFO would wait for a
                // writer, and reading the zero device would not end. Other entries count as an
                // empty text.
                const bool regular = ::lstat(dir.file(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
                texts.push_back(regular ? read_file(dir.file(name)) : std::string());
            }
            return texts;
        };
        // Taken after the set-up and before the run. In these cases the names in left are just
        // those the set-up made, so both snapshots cover the same entries.
        const std::vector<std::string> before = contents();
        std::vector<std::string> options;
        auto in_dir = [&](std::string text) {
            // The search starts from the beginning again after each replacement, so the
            // directory's path must not contain DIR itself, or the loop would not end.
            for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir.path());
            return text;
        };
        for (const std::string& option : c.options) options.push_back(in_dir(option));
        // A run that would erase, so that a refusal coming too late shows up in the contents or in
        // the program's output, which has to be empty.
        const RunResult r = run_sim(options, erasing());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vortane-sim: " + in_dir(c.err) + "\n");
        EXPECT_EQ(r.exit_code, 125);
        EXPECT_EQ(list_directory(dir.path()), c.left);
        EXPECT_TRUE(contents() == before) << "a refused file is left as it was";
    }
}

TEST(SimFlashFile, WrittenBackOnlyWhenTheRunChangedIt) {
    const std::string old_flash = flash_pattern();
    std::string erased_sector = old_flash;
    erased_sector.replace(0, 0x1000, std::string(0x1000, '\xFF'));
    const struct {
        const char* name;
        std::vector<std::string> program;
        // Whether the flash file may be replaced; the inode, time stamp and contents expected
        // below all follow from it.
        bool changes;
    } cases[] = {
        {"block map", {SERVICE_WORD, "i", "all"}, false},
        {"save", {SERVICE_WORD, "s", "part", "-o=0", "-l=1000", "out.bin"}, false},
        {"erase", erasing(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("flash.bin"), old_flash);
        ::chmod(dir.file("flash.bin").c_str(), 0604);
        const struct stat before = status_of(dir.file("flash.bin"));
        // Runs inside the temporary directory because the save case gives out.bin without a path.
        const RunResult r = run_sim({"--flash=" + dir.file("flash.bin")}, c.program, {.input = "", .directory = dir.path()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const struct stat after = status_of(dir.file("flash.bin"));
        // Works in both directions: an erase must give a new inode, and a map or a save must keep
        // the old one.
        EXPECT_EQ(after.st_ino != before.st_ino, c.changes) << "replaced whole, or not at all";
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The inode alone would miss the same bytes being written again in place; that would move
        // the modification time, hence the check down to the nanosecond.
        if (!c.changes) {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == (c.changes ? erased_sector : old_flash));
        std::vector<std::string> left{"flash.bin"};
        // Appended after flash.bin to keep the order of the listing; of the three commands, the
        // save is the one that makes this file.
        if (path_exists(dir.file("out.bin"))) left.push_back("out.bin");
        EXPECT_EQ(list_directory(dir.path()), left);
    }
}

TEST(SimFlashFile, ASymbolicLinkIsFollowedToTheFileItLeadsTo) {
    const std::string old_flash = flash_pattern();
    std::string erased_sector = old_flash;
    erased_sector.replace(0, 0x1000, std::string(0x1000, '\xFF'));
    TempDir dir;
    ::mkdir(dir.file("store").c_str(), 0755);
    write_file(dir.file("store/flash.bin"), old_flash);
    ::chmod(dir.file("store/flash.bin").c_str(), 0640);
    // Relative link texts are resolved from the directory the link is in. Two links in a row,
    // chain.bin to panel.bin to store/flash.bin, show that following does not stop at the first.
    ASSERT_EQ(::symlink("store/flash.bin", dir.file("panel.bin").c_str()), 0);
    ASSERT_EQ(::symlink("panel.bin", dir.file("chain.bin").c_str()), 0);
    const RunResult r = run_sim({"--flash=" + dir.file("chain.bin")}, erasing());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(link_text(dir.file("chain.bin")), "panel.bin");
    EXPECT_EQ(link_text(dir.file("panel.bin")), "store/flash.bin");
    EXPECT_TRUE(read_file(dir.file("store/flash.bin")) == erased_sector);
    // The mask removes the file type bits from st_mode, leaving the permissions to compare.
    EXPECT_EQ(status_of(dir.file("store/flash.bin")).st_mode & 07777, 0640u);
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"chain.bin", "panel.bin", "store"}));
    // The directory of the real file is checked as well as that of the links, since a temporary
    // file could be left in either.
    EXPECT_EQ(list_directory(dir.file("store")), std::vector<std::string>{"flash.bin"});

    // A link to a file not there yet: the file is created where it points.
    ASSERT_EQ(::symlink("store/new.bin", dir.file("new-link.bin").c_str()), 0);
    const RunResult created = run_sim({"--flash=" + dir.file("new-link.bin")}, reading());
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(link_text(dir.file("new-link.bin")), "store/new.bin");
    // A flash file that did not exist starts out erased, FF in all 2 MB, and a run that changes
    // nothing still creates it.
    EXPECT_TRUE(read_file(dir.file("store/new.bin")) == std::string(MB2, '\xFF'));
}

TEST(SimFlashFile, TheLongestNameWorks) {
    TempDir dir;
    // As with the report, a longer temporary name derived from this one would be refused by the
    // file system.
    const std::string name = dir.file(std::string(255, 'f'));
    const RunResult created = run_sim({"--flash=" + name}, erasing());
    EXPECT_EQ(created.exit_code, 0) << created.err;
    // The first run found no file and created it; this one has to open the same name and deal with
    // an existing file.
    const RunResult written = run_sim({"--flash=" + name}, {SERVICE_WORD, "e", "part", "-o=1000", "-l=1000"});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{std::string(255, 'f')});
}

// The file size limit with its default action, which would end the process at the write.
RunResult run_sim_under_limit(const std::vector<std::string>& sim, const std::vector<std::string>& program, long limit) {
    // A signal that is ignored stays ignored across exec, so one inherited from the test's own
    // environment would hide a missing precaution. env restores the default action first, and the
    // simulator must cope with it by itself.
    std::vector<std::string> arguments{"--default-signal=XFSZ", SIM_PROGRAM};
    arguments.insert(arguments.end(), sim.begin(), sim.end());
    arguments.push_back("--");
    arguments.insert(arguments.end(), program.begin(), program.end());
    // The limit holds for each file written. The 100000h used below is 1 MB: half of the 2 MB
    // flash file, but ample for a report.
    return run_binary("/usr/bin/env", arguments, {.input = "", .directory = {}, .file_size_limit = limit});
}

TEST(SimFlashFile, AFileSizeLimitIsAnErrorWithItsReason) {
    const std::string old_flash = flash_pattern();
    {
        SCOPED_TRACE("creating the flash file");
        TempDir dir;
        // The flash file is created before the program starts, so this failure leaves no program
        // output, no report and no half-written file, although a report was asked for.
        const RunResult r = run_sim_under_limit({"--flash=" + dir.file("flash.bin"), "--report=" + dir.file("r.json")},
                                                reading(), 0x100000);
        // No signal ended the process; the limit came back as a write error that could be
        // reported.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vortane-sim: can't create '" + dir.file("flash.bin") + "': " + file_limit_text() + "\n");
        EXPECT_EQ(r.exit_code, 125);
        EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("writing it back");
        TempDir dir;
        write_file(dir.file("flash.bin"), old_flash);
        const RunResult r = run_sim_under_limit({"--flash=" + dir.file("flash.bin"), "--report=" + dir.file("r.json")},
                                                erasing(), 0x100000);
        EXPECT_EQ(r.signal, 0);
        // Here the limit strikes only after the program has finished, so its output matches that
        // of an unlimited run, and the failure shows in the error text and the exit code.
        EXPECT_EQ(visible(r.out), visible(reference(erasing()).out)) << "the run itself went as ever";
        EXPECT_EQ(r.err, "vortane-sim: can't write '" + dir.file("flash.bin") + "': " + file_limit_text() + "\n");
        EXPECT_EQ(r.exit_code, 125);
        // The old contents survive in full: the file must not be cut short or partly overwritten
        // before the new one is complete.
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == old_flash);
        // The report can name 125 only if its text is settled after the write-back has been tried;
        // writing it earlier would record the program's own result.
        EXPECT_EQ(report_value(read_file(dir.file("r.json")), "exit_code"), "125") << "the process's exit code";
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "r.json"}));
    }
}

}  // namespace
}  // namespace vortane::testing
