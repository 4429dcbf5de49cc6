// End to end on the simulated panel without a file buffer (the streamed update): the data file
// is copied privately before its check, so that a change of the file on the disk at any later
// step (overwritten in place, cut short, another file renamed over its name) never reaches the
// flash and the run ends as if nothing had happened. Where no copy can be made, the update is
// refused before anything is unlocked, saying why; the copy never leaves a file behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

constexpr std::size_t MB2 = 0x200000;

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 11 + seed + (i >> 10)) & 0xFF);
    return bytes;
}

// TMPDIR for the programs the test starts next.
class TemporaryDirectoryVariable {
public:
    explicit TemporaryDirectoryVariable(const std::string& value) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) saved_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~TemporaryDirectoryVariable() {
        if (had_) {
            setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TemporaryDirectoryVariable(const TemporaryDirectoryVariable&) = delete;
    TemporaryDirectoryVariable& operator=(const TemporaryDirectoryVariable&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

std::vector<std::string> sim_arguments(const TempDir& dir) {
    return {"--no-file-buffer", "--flash=" + dir.file("flash.bin"), "--", SERVICE_WORD, "u", "all", "new.bin"};
}

struct Change {
    const char* name;
    std::function<void(const TempDir&)> apply;
};

std::vector<Change> changes() {
    return {
        {"4 KB overwritten in place",
         [](const TempDir& d) {
             const int fd = open(d.file("new.bin").c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const std::string zeros(0x1000, '\0');
             ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 0x104000), 0x1000);
             close(fd);
         }},
        {"cut to 100 bytes", [](const TempDir& d) { ASSERT_EQ(truncate(d.file("new.bin").c_str(), 100), 0); }},
        {"another file renamed over its name",
         [](const TempDir& d) {
             write_file(d.file("other.bin"), pattern(MB2, 9));
             ASSERT_EQ(std::rename(d.file("other.bin").c_str(), d.file("new.bin").c_str()), 0);
         }},
    };
}

TEST(StreamedCopy, AFileChangedAtAnyStepAfterItsCopyNeverReachesTheFlash) {
    const std::string old_flash = pattern(MB2, 5);
    const std::string new_data = pattern(MB2, 6);
    RunResult reference;
    {
        TempDir dir;
        write_file(dir.file("flash.bin"), old_flash);
        write_file(dir.file("new.bin"), new_data);
        reference = run_binary(SIM_PROGRAM, sim_arguments(dir), {.input = "", .directory = dir.path()});
        ASSERT_EQ(reference.exit_code, 0) << visible(reference.err);
        ASSERT_TRUE(read_file(dir.file("flash.bin")) == new_data);
    }
    const char* const STEPS[] = {"Check 2097152 bytes: ", "Compare 2097152 bytes: ", "Erase 2097152 bytes: ",
                                 "Write 2097152 bytes: ", "Verify 2097152 bytes: "};
    for (const char* step : STEPS) {
        for (const Change& change : changes()) {
            const std::string what = std::string(change.name) + " at " + step;
            TempDir dir;
            write_file(dir.file("flash.bin"), old_flash);
            write_file(dir.file("new.bin"), new_data);
            Session run(SIM_PROGRAM, sim_arguments(dir), dir.path());
            ASSERT_TRUE(run.wait_for(step)) << what << ": " << visible(run.out());
            run.hold_output();  // the step has begun and goes no further meanwhile
            change.apply(dir);
            const RunResult r = run.finish();
            EXPECT_EQ(r.exit_code, 0) << what << ": " << visible(r.err);
            EXPECT_EQ(visible(r.err), "") << what;
            EXPECT_EQ(visible(r.out), visible(reference.out)) << what;
            EXPECT_TRUE(read_file(dir.file("flash.bin")) == new_data) << what << ": the flash is not the copied data";
            EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "new.bin"})) << what;
        }
    }
}

// Where the copy goes: the system's temporary directory, else beside the data file; nothing
// stays in either. Where neither takes it, the update is refused before the unlock.
TEST(StreamedCopy, TheCopyGoesWhereItCanOrTheUpdateIsRefusedBeforeTheUnlock) {
    struct Case {
        const char* name;
        const char* temporary_directory;  // relative to the test's directory; "" leaves TMPDIR
        long file_size_limit;
        int exit_code;
        std::string err;
    };
    const Case CASES[] = {
        {"the system's temporary directory", "tmp", -1, 0, ""},
        {"no temporary directory: beside the data file", "none", -1, 0, ""},
        {"a temporary directory that is a file: beside the data file", "file", -1, 0, ""},
        {"no room for it anywhere", "tmp", 0x10000, 5,
         "\nERROR: can't make a private copy of 'new.bin'\n" + file_limit_text() + "\n"},
    };
    for (const Case& c : CASES) {
        TempDir dir;
        mkdir(dir.file("tmp").c_str(), 0755);
        write_file(dir.file("file"), "x");
        mkdir(dir.file("work").c_str(), 0755);
        // The simulated flash starts erased and has no file, so that the file size limit holds
        // for the copy alone.
        write_file(dir.file("work/new.bin"), pattern(0x20000, 7));
        RunResult r;
        {
            const TemporaryDirectoryVariable variable(dir.file(c.temporary_directory));
            r = run_binary(SIM_PROGRAM, {"--no-file-buffer", "--", SERVICE_WORD, "u", "part", "-o=0", "new.bin"},
                           {.input = "", .directory = dir.file("work"), .file_size_limit = c.file_size_limit});
        }
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << visible(r.err);
        EXPECT_EQ(visible(r.err), visible(c.err)) << c.name;
        EXPECT_EQ(list_directory(dir.file("work")), std::vector<std::string>{"new.bin"}) << c.name;
        EXPECT_EQ(list_directory(dir.file("tmp")), std::vector<std::string>{}) << c.name;
        if (c.exit_code != 0) {
            EXPECT_EQ(r.out.find("Unlocking"), std::string::npos) << c.name << ": " << visible(r.out);
            EXPECT_TRUE(r.out.size() >= 39 && r.out.compare(r.out.size() - 39, 39, "Standard buffer is used for file read.\n") == 0)
                << c.name << ": " << visible(r.out);
        }
    }
}

}  // namespace
}  // namespace vortane::testing
