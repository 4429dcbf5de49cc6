// vortane-sim and its flash file: a second run on a file that a run holds is refused at once
// and changes nothing; no run leaves a temporary file beside the flash file or the report,
// whatever ends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

// Both callers in prepare() ask for version 1.07, one for the flash and one for the firmware file,
// so the two images are identical until the flash copy is inverted.
std::string bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::to_string(sample::make_bios(fields));
}

// A panel with the 1.07 firmware file beside it and, in its flash, that BIOS with every byte
// inverted: the update rewrites the whole region, so its hold lasts long enough to be met.
void prepare(const TempDir& dir) {
    sample::FlashSpec flash;
    flash.bios = sample::to_bytes(bios("1.07"));
    // The operator ~ widens the byte to int, so the cast drops the high bits again: 0x5a becomes
    // 0xa5. No byte equals its own inverse, so no part of the region already matches the file.
    for (auto& byte : *flash.bios) byte = static_cast<std::uint8_t>(~byte);
    write_file(dir.file("flash.bin"), sample::to_string(sample::make_flash_image(flash)));
    sample::HeaderSpec header;
    header.version = 107;
    write_file(dir.file("0020#0.bio"),
               sample::to_string(sample::make_bios_file(sample::to_bytes(bios("1.07")), header)));
}

// The iterator gives entries in no set order, so the names are sorted to make two listings
// comparable with ==.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// What stands before "--" is for the simulator, what follows it is the command line of the
// simulated program. Further simulator options must therefore go in front of this list.
std::vector<std::string> update_arguments(const TempDir& dir, const std::string& report) {
    return {"--flash=" + dir.file("flash.bin"), "--report=" + dir.file(report), "--", "u", "bios"};
}

TEST(SimFlashLock, ASecondRunOnAHeldFlashFileIsRefusedAndChangesNothing) {
    const struct {
        const char* name;
        // Called once the directory is prepared. The hold lasts until the returned function is
        // called, so whatever keeps it alive must be captured in that function.
        std::function<std::function<void()>(const TempDir&)> hold;  // returns the release
    } holders[] = {
        {"a simulator run stopped at its first output",
         [](const TempDir& dir) -> std::function<void()> {
             // A std::function must be copyable, so the release captures the session through a
             // shared_ptr, which also keeps it alive after this lambda returns. Waiting for the
             // held state first makes sure that the second run meets a run in progress.
             auto run = std::make_shared<Session>(hold_first_output, SIM_PROGRAM, update_arguments(dir, "first.json"), dir.path());
             EXPECT_TRUE(run->wait_until_held());
             return [run] {
                 const RunResult first = run->finish();
                 EXPECT_EQ(first.exit_code, 0) << first.err;
             };
         }},
        {"an flock held by another process",
         [](const TempDir& dir) -> std::function<void()> {
             // An flock belongs to the open file description, so it also conflicts with another
             // open of the same file. O_CLOEXEC keeps the descriptor out of the program started
             // next, which would otherwise inherit the lock and keep it past the close.
             const int fd = ::open(dir.file("flash.bin").c_str(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return [fd] { ::close(fd); };
         }},
    };
    for (const auto& holder : holders) {
        TempDir dir;
        prepare(dir);
        const std::string before = read_file(dir.file("flash.bin"));
        const std::function<void()> release = holder.hold(dir);
        // Listed after the hold began, so files the holder made are in both listings and a
        // difference comes from the second run.
        const std::vector<std::string> names_before = names_in(dir.path());

        const RunResult second = run_binary(SIM_PROGRAM, update_arguments(dir, "second.json"), {.input = "", .directory = dir.path()});
        EXPECT_EQ(second.exit_code, 125) << holder.name;
        EXPECT_EQ(second.out, "") << holder.name;
        EXPECT_EQ(second.err, "vortane-sim: flash file '" + dir.file("flash.bin") + "' is in use by another run\n")
            << holder.name;
        // Compared inside EXPECT_TRUE so that a failure does not print two flash images.
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == before) << holder.name;
        EXPECT_EQ(names_in(dir.path()), names_before) << holder.name << ": no report, no temporary file";
        // For the simulator holder this also lets the first run finish and expects exit 0, so the
        // refusal must not have disturbed it.
        release();
    }
}

TEST(SimFlashLock, NoRunLeavesATemporaryFileBehind) {
    const struct {
        const char* name;
        std::vector<std::string> extra;
        int signal_number;  // sent inside the update's hold; 0: none
        int exit_code;      // -1: ended by the signal
    } cases[] = {
        {"update", {}, 0, 0},
        {"update up to date after a first one", {}, 0, 0},
        {"failed program", {"--fail-program=1c1234"}, 0, 7},
        {"SIGTERM inside the hold", {}, SIGTERM, -1},
        {"SIGINT inside the hold", {}, SIGINT, -1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        prepare(dir);
        std::vector<std::string> arguments = c.extra;
        const std::vector<std::string> update = update_arguments(dir, "report.json");
        arguments.insert(arguments.end(), update.begin(), update.end());
        RunResult r;
        if (c.signal_number != 0) {
            Session run(SIM_PROGRAM, arguments, dir.path());
            ASSERT_TRUE(run.signal_while_held(c.signal_number)) << c.name;
            r = run.finish();
            EXPECT_EQ(r.signal, c.signal_number) << c.name;
        } else {
            // The case is picked by its name, so renaming it would silently drop the preparing
            // run.
            if (std::string(c.name).find("after a first") != std::string::npos) {
                (void)run_binary(SIM_PROGRAM, arguments, {.input = "", .directory = dir.path()});
            }
            r = run_binary(SIM_PROGRAM, arguments, {.input = "", .directory = dir.path()});
        }
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        // The exact list also demands that the report exists after a run ended by a signal.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"0020#0.bio", "flash.bin", "report.json"})) << c.name;
        EXPECT_EQ(read_file(dir.file("flash.bin")).size(), 0x200000u) << c.name;
    }
}

}  // namespace
}  // namespace vortane::testing
