// In-process runs on image files with one system call made to fail, or another program's act
// slipped in just before it (system_call_hooks.h): a file renamed over the image's name or
// the name removed between the open and the lock, a failing F_GETFL, fstat or fcntl right
// after a temporary file was created, a failing fsync of a directory after a rename or of a
// new image, and every temporary name taken. Each ends with its message and exit code, and
// nothing is lost: the image holds its old or its new data, no temporary file stays, and an
// exit 0 always left the new data.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "base/atomic_file.h"
#include "e2e/system_call_hooks.h"
#include "support/capture_platform.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

// This is 524288 bytes, the size that run_in asks for with -s=512k and that the program reports as
// 80000h. The data files have the same size, so the expected step lines all name 524288 bytes.
constexpr std::size_t K512 = 0x80000;

// The term i >> 9 raises the values by one for each 512 bytes. Without it the bytes would repeat
// every 256 positions, and data shifted by 512 bytes would look right. With seed 1, byte 0 is 1
// and byte 512 is 2. Two seeds such as 1 and 2 give data that differs at each position, so old and
// new images can't be mixed up.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed + (i >> 9)) & 0xFF);
    return bytes;
}

// The output without its progress figures ("%3d%%" and four backspaces).
std::string without_figures(const std::string& text) {
    // A figure is eight characters long: three for the number, the percent sign and four
    // backspaces. So " 33%\b\b\b\bOK" becomes "OK". Taking the figures out leaves the expected
    // texts independent of how many of them a run prints.
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test comes first because the other two read up to seven characters past i.
        if (i + 8 <= text.size() && text[i + 3] == '%' && text.compare(i + 4, 4, "\b\b\b\b") == 0) {
            // Seven are skipped here, and the loop's own step makes it eight.
            i += 7;
            continue;
        }
        kept += text[i];
    }
    return kept;
}

// For a name without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name comes
// back.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// rfind with start position 0 can match only at the very beginning, so this asks whether the
// file's own name begins with ".vt". Directories in front of it don't count.
bool is_temporary(int fd) { return base_name(name_of_descriptor(fd)).rfind(".vt", 0) == 0; }
// The question goes through stat on the name, not through fstat, which is itself one of the calls
// the hooks act on. If stat fails, the descriptor counts as no directory and its call is let
// through.
bool is_directory_descriptor(int fd) {
    struct stat info {};
    return stat(name_of_descriptor(fd).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Result {
    // None of the cases expects -1, so a code that was never set can't pass as a result.
    int code = -1;
    std::string out;
    std::string err;
};

// The main routine in this process, in the directory (names relative to it), on a 512 KB image.
Result run_in(const TempDir& dir, const std::vector<std::string>& arguments, SystemCallHook hook, bool no_buffer = false) {
    // These arguments come first in each run: service mode, an image under the default name
    // flash.bin, and 512 KB as its size. The case only adds the action, the data type and its own
    // options.
    std::vector<std::string> all = {"vortane", SERVICE_WORD, "-i", "-s=512k"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    // argv points into the strings of all, so all must be complete before this loop and stay
    // unchanged until the run is over.
    for (const std::string& a : all) argv.push_back(a.c_str());
    // The closing null pointer is not counted: run_program is given all.size().
    argv.push_back(nullptr);
    CapturePlatform hw;
    // A failed allocation makes the program do without its file buffer and read the update file
    // piece by piece, the way called streamed in the cases.
    hw.fail_allocation = no_buffer;
    char started_in[4096];
    // The working directory belongs to the whole process, so it is noted here and set back after
    // the run. Otherwise the tests that follow would start in a directory that is about to be
    // removed.
    EXPECT_NE(getcwd(started_in, sizeof started_in), nullptr);
    // With the directory as working directory, the program is given bare names, and its messages
    // show 'flash.bin' rather than a path that changes from run to run.
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    Result r;
    {
        // The hook is in place for the run alone. It ends with this block, before the directory is
        // changed back and before the test reads files to check them.
        const ScopedSystemCallHook scoped(std::move(hook));
        r.code = run_program(hw, static_cast<int>(all.size()), argv.data());
    }
    EXPECT_EQ(chdir(started_in), 0);
    r.out = hw.out;
    r.err = hw.err;
    return r;
}

// Acts once, at the first call of the kind, then lets everything through.
SystemCallHook once_before(SystemCall kind, std::function<void()> act) {
    // The hook is a std::function and may be copied. The shared flag makes all copies act once
    // between them, and it can be changed although the lambda holds its captures as constants.
    auto done = std::make_shared<bool>(false);
    return [=](SystemCall call, int, int) {
        // The flag is set before act runs, so a hooked call made by act itself can't start it a
        // second time.
        if (call == kind && !*done) {
            *done = true;
            act();
        }
        // Zero lets the real call go ahead. A hook that returns an error number instead makes the
        // call fail with that error.
        return 0;
    };
}

// The test uses a case in a fixed order: prepare, then hook, the run, and check. prepare and check
// may be null; hook is called without a test, so each case must have one.
struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;  // flash.bin holds the old data, new.bin the new
    std::vector<std::string> arguments;
    // This makes the hook rather than being it, because the temporary directory that the hook
    // works on exists only once the case runs.
    std::function<SystemCallHook(const TempDir&)> hook;
    std::string out;  // without the progress figures
    std::string err;
    int exit_code;
    // Where this is null and the exit code is not 0, the test applies its own check: the same
    // names as before the run, and the old data in flash.bin if that file exists.
    std::function<void(const TempDir&, const std::string& old_image, const std::string& new_data)> check;
    // It stands last and has a default, so rows that don't need the streamed path leave it out.
    bool no_buffer = false;
};

void image_is(const TempDir& d, const std::string& expected, const char* what) {
    // ASSERT leaves this function only, so a missing file is reported without an attempt to read
    // it, and the case goes on.
    ASSERT_TRUE(path_exists(d.file("flash.bin"))) << what;
    // The comparison sits inside EXPECT_TRUE so that a failure prints the case name and not two
    // texts of 512 KB.
    EXPECT_TRUE(read_file(d.file("flash.bin")) == expected) << what;
}

// The expected outputs are put together from shared pieces, so a case shows just where its run
// departs from a complete update or save.
std::vector<Case> cases() {
    const std::string eio = "Input/output error";
    const std::string head = "Flash image file: flash.bin\nFlash image size: 80000h bytes\n";
    const std::string steps = "Check 524288 bytes: OK  \nCompare 524288 bytes: OK  \nErase 524288 bytes: OK  \n"
                              "Write 524288 bytes: OK  \nVerify 524288 bytes: OK  \n";
    const std::string update = head + "Open file new.bin: OK  \nLoad 524288 bytes: OK  \n" + steps;
    // Without the buffer, the "Load" line gives way to the two lines about memory. The steps after
    // it are the same as in a buffered update.
    const std::string streamed = head + "Open file new.bin: OK  \nNot enough memory for file buffer!\n"
                                        "Standard buffer is used for file read.\n" + steps;
    // A run that has to make the image first prints one more line, before it opens the data file.
    const std::string created = head + "Create image: OK  \nOpen file new.bin: OK  \nLoad 524288 bytes: OK  \n" + steps;
    // This is as far as a save gets when its output file can't be created. The case that gets past
    // this point adds the "Read" and "Verify" lines.
    const std::string save = head + "Check 524288 bytes: Create file out.bin:\n";
    const auto no_image = [](const TempDir& d) { std::remove(d.file("flash.bin").c_str()); };
    // Its data has the image's size but a seed of its own, so flash.bin shows whether the program
    // worked on this file or on the one it replaced.
    const auto other_file = [](const TempDir& d) { write_file(d.file("other.bin"), pattern(K512, 9)); };
    // At the first flock the program already has the old file open, and now the name leads to
    // another one. A program that kept the old descriptor would write into a file without a name,
    // and flash.bin would still hold the data of other.bin. The hook refers to the test's
    // directory, which outlives the run.
    const auto rename_over = [](const TempDir& d) {
        return once_before(SystemCall::Flock, [&d] { std::rename(d.file("other.bin").c_str(), d.file("flash.bin").c_str()); });
    };
    // The call fails only if its kind, its command and the file all match, so the image and the
    // data file are opened undisturbed. For fstat, which has no command, the cases pass 0.
    const auto fail_on_temporary = [](SystemCall kind, int command) {
        return [=](const TempDir&) -> SystemCallHook {
            return [=](SystemCall call, int fd, int cmd) { return call == kind && cmd == command && is_temporary(fd) ? EIO : 0; };
        };
    };
    // The fsync of a plain file still works here. What fails is the step after the rename, when
    // the new name is to be made durable.
    const auto fail_directory_fsync = [](const TempDir&) -> SystemCallHook {
        return [](SystemCall call, int fd, int) { return call == SystemCall::Fsync && is_directory_descriptor(fd) ? EIO : 0; };
    };
    // The error names the side that failed: code 5 for a file the user saves to, code 7 for the
    // image.
    return {
        // The image's name and the locked file.
        {"update, a new file renamed over the image before the lock", other_file, {"u", "all", "new.bin"}, rename_over,
         update, "", 0,
         [](const TempDir& d, const std::string&, const std::string& fresh) { image_is(d, fresh, "the name's file updated"); }},
        {"update streamed, a new file renamed over the image before the lock", other_file, {"u", "all", "new.bin"},
         rename_over, streamed, "", 0,
         [](const TempDir& d, const std::string&, const std::string& fresh) { image_is(d, fresh, "the name's file updated"); },
         true},
        {"erase, a new file renamed over the image before the lock", other_file, {"e", "all"}, rename_over,
         head + "Erase 524288 bytes: OK  \n", "", 0,
         [](const TempDir& d, const std::string&, const std::string&) { image_is(d, std::string(K512, '\xFF'), "erased"); }},
        {"info, the image removed before the lock", nullptr, {"i", "all"},
         [](const TempDir& d) { return once_before(SystemCall::Flock, [&d] { std::remove(d.file("flash.bin").c_str()); }); },
         head, "\nERROR: can't open Flash image 'flash.bin'\nNo such file or directory\n", 7,
         [](const TempDir& d, const std::string&, const std::string&) {
             // The removed image must not come back as a new file: info only reads, and just
             // new.bin is left.
             EXPECT_EQ(list_directory(d.path()), std::vector<std::string>{"new.bin"});
         }},

        {"info, a new file renamed over the image before every lock", nullptr, {"i", "all"},
         [](const TempDir& d) -> SystemCallHook {
             // Unlike once_before, this acts at each lock, so each new try to open the image finds
             // it replaced again. The program has to give up with a message instead of trying for
             // ever.
             return [&d](SystemCall call, int, int) {
                 if (call == SystemCall::Flock) {
                     write_file(d.file("other.bin"), "x");
                     std::rename(d.file("other.bin").c_str(), d.file("flash.bin").c_str());
                 }
                 return 0;
             };
         },
         head, "\nERROR: Flash image 'flash.bin' keeps being replaced\n", 7,
         [](const TempDir& d, const std::string&, const std::string&) {
             // other.bin is missing here because each rename turned it into flash.bin.
             EXPECT_EQ(list_directory(d.path()), (std::vector<std::string>{"flash.bin", "new.bin"}));
         }},

        // F_GETFL, fstat and fcntl after the open.
        {"erase, F_GETFL of the image fails", nullptr, {"e", "part", "-o=0", "-l=1"},
         [](const TempDir&) -> SystemCallHook {
             return [](SystemCall call, int fd, int command) {
                 // Other fcntl commands and other files go through, so the failure hits just the
                 // query of the flags on the opened image. It comes before the erase, which is why
                 // the old data must still be there.
                 return call == SystemCall::Fcntl && command == F_GETFL && base_name(name_of_descriptor(fd)) == "flash.bin" ? EBADF : 0;
             };
         },
         head, "\nERROR: can't open Flash image 'flash.bin'\nBad file descriptor\n", 7,
         [](const TempDir& d, const std::string& old, const std::string&) { image_is(d, old, "unchanged"); }},
        {"save, fstat of the new temporary file fails", [](const TempDir& d) { write_file(d.file("out.bin"), "old"); },
         {"s", "all", "-y", "out.bin"}, fail_on_temporary(SystemCall::Fstat, 0), save,
         "\nERROR: can't create 'out.bin'\n" + eio + "\n", 5,
         [](const TempDir& d, const std::string&, const std::string&) { EXPECT_EQ(read_file(d.file("out.bin")), "old"); }},
        {"save, F_GETFL of the new temporary file fails", nullptr, {"s", "all", "out.bin"},
         fail_on_temporary(SystemCall::Fcntl, F_GETFL), save, "\nERROR: can't create 'out.bin'\n" + eio + "\n",
         5, nullptr},
        {"new image, fstat of its temporary file fails", no_image, {"u", "all", "new.bin"},
         fail_on_temporary(SystemCall::Fstat, 0), head + "Create image: ", "\nERROR: can't create image 'flash.bin'\n" + eio + "\n", 7,
         nullptr},

        // fsync of the directory after the rename, and of a new image.
        {"save, the directory's fsync fails", nullptr, {"s", "all", "out.bin"}, fail_directory_fsync,
         save + "Read 524288 bytes: OK  \nVerify 524288 bytes: OK  \n", "\nERROR: can't write file\n" + eio + "\n", 5,
         [](const TempDir& d, const std::string& old, const std::string&) {
             // The rename has already happened when the directory's fsync fails. The run reports
             // the error, yet the file under the final name is complete.
             EXPECT_TRUE(read_file(d.file("out.bin")) == old) << "the complete file has its name";
         }},
        {"new image, the directory's fsync fails", no_image, {"u", "all", "new.bin"}, fail_directory_fsync,
         created, "\nERROR: can't write flash.bin\n" + eio + "\n", 7,
         [](const TempDir& d, const std::string&, const std::string& fresh) { image_is(d, fresh, "in place, updated"); }},
        {"new image, its fsync fails after the write", no_image, {"u", "all", "new.bin"},
         [](const TempDir&) -> SystemCallHook {
             // The new image is still under its temporary name when this fsync fails, so flash.bin
             // must not appear. The 26 characters cut from the expected output are the whole line
             // "Verify 524288 bytes: OK  \n", which this run does not reach.
             return [](SystemCall call, int fd, int) { return call == SystemCall::Fsync && is_temporary(fd) ? EIO : 0; };
         },
         created.substr(0, created.size() - 26), "\nERROR: can't write flash.bin\n" + eio + "\n", 7, nullptr},
    };
}

TEST(ImageCallFaults, EachEndsWithItsMessageAndLosesNothing) {
    const std::string old_image = pattern(K512, 1);
    const std::string new_data = pattern(K512, 2);
    for (const Case& c : cases()) {
        // Each case gets a directory of its own, so a file left by one case can't change the next.
        TempDir dir;
        write_file(dir.file("flash.bin"), old_image);
        write_file(dir.file("new.bin"), new_data);
        if (c.prepare) c.prepare(dir);
        // The names are listed after prepare, so they include what prepare added and leave out
        // what it removed.
        std::vector<std::string> before = list_directory(dir.path());
        const Result r = run_in(dir, c.arguments, c.hook(dir), c.no_buffer);
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(r.code, c.exit_code) << c.name;
        EXPECT_EQ(visible(without_figures(r.out)), visible(c.out)) << c.name;
        // Only the names the run was asked to make: none stays on failure, no temporary file ever.
        std::vector<std::string> after = list_directory(dir.path());
        // This holds for successful runs too: a temporary file must have been renamed or removed
        // by the end.
        for (const std::string& name : after) EXPECT_NE(name.rfind(".vt", 0), 0U) << c.name << ": " << name << " left";
        if (c.check) c.check(dir, old_image, new_data);
        if (c.exit_code != 0 && c.check == nullptr) {
            // other.bin is only a tool of the hooks, which may rename it away, so it is left out
            // of both lists.
            std::erase(before, "other.bin");
            std::erase(after, "other.bin");
            EXPECT_EQ(after, before) << c.name;
            // In the cases that start without an image there is no old data to compare. There the
            // equal lists already show that none was left behind.
            if (path_exists(dir.file("flash.bin"))) image_is(dir, old_image, c.name);
        }
    }
}

// The streamed update's private copy where the system gives no file without a name: a named
// file removed at once, in the temporary directory (TMPDIR) or else beside the image; where no
// directory takes a copy, the update is refused before anything is written.
TEST(ImageCallFaults, TheStreamedUpdatesCopyWithoutUnnamedFiles) {
    struct CopyCase {
        const char* name;
        const char* temporary_directory;  // inside the test's directory
        int unnamed_error;                // what an O_TMPFILE open fails with
        int exit_code;
        std::string err;
    };
    // Only "tmp" is created below, so "none" names a directory that does not exist and forces the
    // copy beside the image. EOPNOTSUPP leads on to a named copy, whereas EIO ends the run with
    // code 5.
    const CopyCase CASES[] = {
        {"named copy in the temporary directory", "tmp", EOPNOTSUPP, 0, ""},
        {"no temporary directory: named copy beside the image", "none", EOPNOTSUPP, 0, ""},
        {"no directory takes a copy", "tmp", EIO, 5, "\nERROR: can't make a private copy of 'new.bin'\nInput/output error\n"},
    };
    // These lines come before the copy is made. The refused update prints them and no more, since
    // it stops before the first step on the image.
    const std::string head = "Flash image file: flash.bin\nFlash image size: 80000h bytes\nOpen file new.bin: OK  \n"
                             "Not enough memory for file buffer!\nStandard buffer is used for file read.\n";
    const std::string steps = "Check 524288 bytes: OK  \nCompare 524288 bytes: OK  \nErase 524288 bytes: OK  \n"
                              "Write 524288 bytes: OK  \nVerify 524288 bytes: OK  \n";
    const char* saved = std::getenv("TMPDIR");
    // The value is copied at once because a later setenv may make the pointer from getenv invalid.
    // After that the pointer serves only to tell a set variable from an unset one.
    const std::string saved_value = saved != nullptr ? saved : "";
    for (const CopyCase& c : CASES) {
        TempDir dir;
        mkdir(dir.file("tmp").c_str(), 0755);
        const std::string old_image = pattern(K512, 1);
        const std::string new_data = pattern(K512, 2);
        write_file(dir.file("flash.bin"), old_image);
        write_file(dir.file("new.bin"), new_data);
        setenv("TMPDIR", dir.file(c.temporary_directory).c_str(), 1);
        const int unnamed_error = c.unnamed_error;
        // The last argument takes the file buffer away. Without that the update would load the
        // file into memory, and this test is about the streamed way.
        const Result r = run_in(dir, {"u", "all", "new.bin"},
                                [unnamed_error](SystemCall call, int, int flags) {
                                    // On Linux O_TMPFILE contains the bit of O_DIRECTORY, so all
                                    // of its bits must be compared. A test for any common bit
                                    // would also catch the plain opening of a directory.
                                    if (call != SystemCall::Open || (flags & O_TMPFILE) != O_TMPFILE) return 0;
                                    return unnamed_error;
                                },
                                true);
        // The environment is put back before the checks. A variable that was not set is removed
        // again, because an empty TMPDIR is not the same as none.
        if (saved != nullptr) {
            setenv("TMPDIR", saved_value.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(r.code, c.exit_code) << c.name;
        EXPECT_EQ(visible(without_figures(r.out)), visible(c.exit_code == 0 ? head + steps : head)) << c.name;
        // Success means the new data in full and refusal the old data in full; a mixture fails in
        // both cases.
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == (c.exit_code == 0 ? new_data : old_image)) << c.name;
        // In the second case the copy lay in this directory, so this list shows that its name is
        // gone.
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "new.bin", "tmp"})) << c.name;
        // The first case put its copy here, and the name must be gone as well.
        EXPECT_EQ(list_directory(dir.file("tmp")), std::vector<std::string>{}) << c.name;
    }
}

// Every temporary name taken (a fixed name source, its 16 names made beforehand): the run says
// so, and touches none of them.
std::uint64_t fixed_source() { return 0x123456789ULL; }

TEST(ImageCallFaults, EveryTemporaryNameTakenIsSaidAsSuch) {
    struct NameCase {
        const char* name;
        std::vector<std::string> arguments;
        // Without an image, the run has to create one, and it is the new image that needs the
        // temporary name.
        bool image_exists;
        const char* target;
        std::string err;
        int exit_code;
    };
    const NameCase CASES[] = {
        {"save", {"s", "all", "out.bin"}, true, "out.bin", "\nERROR: no free temporary file name beside 'out.bin'\n", 5},
        {"new image", {"u", "all", "new.bin"}, false, "flash.bin", "\nERROR: no free temporary file name beside 'flash.bin'\n", 7},
    };
    // With a fixed source, temporary_name_beside gives the test the same names that the program is
    // going to try, so they can be taken in advance.
    set_temporary_name_source(fixed_source);
    for (const NameCase& c : CASES) {
        TempDir dir;
        if (c.image_exists) write_file(dir.file("flash.bin"), pattern(K512, 1));
        write_file(dir.file("new.bin"), pattern(K512, 2));
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            write_file(dir.file(temporary_name_beside(c.target, attempt)), "taken");
        }
        const std::vector<std::string> before = list_directory(dir.path());
        // Besides the 16 names there are new.bin and, for the save, flash.bin: 18 files or 17. If
        // two attempts gave the same name, the list would be shorter and the test would not block
        // what it means to block.
        ASSERT_EQ(before.size(), 16U + (c.image_exists ? 2U : 1U)) << c.name << ": the names are not all different";
        // No hook is needed, since the existing files alone make the creation fail.
        const Result r = run_in(dir, c.arguments, nullptr);
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(r.code, c.exit_code) << c.name;
        EXPECT_EQ(list_directory(dir.path()), before) << c.name;
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            // The contents are read too, because a file that was overwritten would still be in the
            // list.
            EXPECT_EQ(read_file(dir.file(temporary_name_beside(c.target, attempt))), "taken") << c.name;
        }
    }
    // The source was set for the whole process, so it is taken away again here.
    set_temporary_name_source(nullptr);
}

}  // namespace
}  // namespace vortane::testing
