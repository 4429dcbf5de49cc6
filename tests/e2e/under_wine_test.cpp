// End to end, for the Windows build under wine only (scripts/test-windows.sh sets
// VORTANE_E2E_WINE).
//
// Ctrl-C: wine hands a SIGINT of its process to the program as a Ctrl-C console event, so the
// program's console control handler is what these tests reach (GenerateConsoleCtrlEvent needs
// a console, which a headless wine has none of). Inside the span from the unlock to the relock
// the request is kept back until the span is done, then the program ends with 130; outside it
// ends at once, also with 130. An update stopped anywhere leaves the image old or new, never
// a mixture.
//
// The image lock (LockFileEx): a run that only reads the image holds it as well, and a second
// run is refused meanwhile.
//
// As in the signal tests, the program is held still by a full output pipe; under wine the
// write it sits in is made by one of wine's threads through a descriptor of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

constexpr std::size_t MB2 = 0x200000;

bool under_wine() {
    const char* flag = std::getenv("VORTANE_E2E_WINE");
    return flag != nullptr && *flag != '\0';
}

TEST(CtrlCUnderWine, AnEraseFinishesBeforeTheRequestEndsItWith130) {
    if (!under_wine()) GTEST_SKIP() << "for vortane.exe under wine";
    TempDir dir;
    const std::string old_data(MB2, '\x5A');
    write_file(dir.file("flash.bin"), old_data);
    Session run(PROGRAM, {SERVICE_WORD, "-i", "e", "all"}, dir.path());
    run.hold_output();
    ASSERT_TRUE(run.wait_until_held()) << "the program never wrote";
    run.signal(SIGINT);
    const RunResult r = run.finish();
    EXPECT_EQ(r.exit_code, 130) << visible(r.err);
    EXPECT_NE(r.out.find("Erase 2097152 bytes: "), std::string::npos) << visible(r.out);
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == std::string(MB2, '\xFF')) << "the erase was cut short";
}

TEST(CtrlCUnderWine, OutsideTheSpanTheProgramEndsAtOnceWith130) {
    if (!under_wine()) GTEST_SKIP() << "for vortane.exe under wine";
    TempDir dir;
    const std::string data(MB2, '\x5A');
    write_file(dir.file("flash.bin"), data);
    Session run(PROGRAM, {SERVICE_WORD, "-i", "d", "all"}, dir.path());
    ASSERT_TRUE(run.wait_for("Press a key to continue")) << visible(run.out());
    run.signal(SIGINT);
    const RunResult r = run.finish();
    EXPECT_EQ(r.exit_code, 130);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == data);
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + (i >> 9)) & 0xFF);
    return bytes;
}

// Ctrl-C as the update reaches each of its steps: before the erase the run ends at once with
// the image untouched; once the erase has begun the update is finished first. The output tells
// which: an "Erase" line means the span was entered.
TEST(CtrlCUnderWine, AnUpdateStoppedAtAnyStepLeavesTheImageOldOrNewNeverMixed) {
    if (!under_wine()) GTEST_SKIP() << "for vortane.exe under wine";
    struct Stop {
        const char* text;
        bool inside;  // the span has begun when the program is held after this text
    };
    const Stop STOPS[] = {{"Open file new.bin: ", false}, {"Load 2097152 bytes: ", false},
                          {"Erase 2097152 bytes: ", true}, {"Write 2097152 bytes: ", true},
                          {"Verify 2097152 bytes: ", true}};
    const std::string old_data = pattern(MB2, 1);
    const std::string new_data = pattern(MB2, 2);
    for (const Stop& stop : STOPS) {
        TempDir dir;
        write_file(dir.file("flash.bin"), old_data);
        write_file(dir.file("new.bin"), new_data);
        Session run(PROGRAM, {SERVICE_WORD, "-i", "u", "all", "new.bin"}, dir.path());
        ASSERT_TRUE(run.wait_for(stop.text)) << stop.text << visible(run.out());
        run.hold_output();
        ASSERT_TRUE(run.wait_until_held()) << stop.text;
        run.signal(SIGINT);
        const RunResult r = run.finish();
        EXPECT_EQ(r.exit_code, 130) << stop.text << visible(r.err);
        const bool entered = r.out.find("Erase 2097152 bytes: ") != std::string::npos;
        if (stop.inside) {
            EXPECT_TRUE(entered) << stop.text;
        }
        const std::string image = read_file(dir.file("flash.bin"));
        EXPECT_TRUE(image == (entered ? new_data : old_data)) << stop.text << ": the image is "
                                                               << (image == old_data || image == new_data ? "the other one" : "mixed");
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "new.bin"})) << stop.text;
    }
}

// A dump waiting at its prompt has the image open read-only, and locked: an update is refused
// and changes nothing; the dump then goes on as before.
TEST(OneRunAtATimeUnderWine, AnImageOpenedReadOnlyIsHeldAgainstASecondRun) {
    if (!under_wine()) GTEST_SKIP() << "for vortane.exe under wine";
    TempDir dir;
    const std::string data = pattern(MB2, 3);
    write_file(dir.file("flash.bin"), data);
    write_file(dir.file("new.bin"), pattern(MB2, 4));
    Session first(PROGRAM, {SERVICE_WORD, "-i", "d", "all"}, dir.path());
    ASSERT_TRUE(first.wait_for("Press a key to continue")) << visible(first.out());
    const RunResult second =
        run_binary(PROGRAM, {SERVICE_WORD, "-i", "u", "all", "new.bin"}, {.input = "", .directory = dir.path()});
    EXPECT_EQ(second.out, "Flash image file: flash.bin\nFlash image size: 200000h bytes\n");
    EXPECT_EQ(visible(second.err), visible("\nERROR: Flash image 'flash.bin' is in use by another program\n"));
    EXPECT_EQ(second.exit_code, 7);
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == data) << "the second run wrote";
    first.send_keys("\x1b");
    const RunResult r = first.finish();
    EXPECT_EQ(r.exit_code, 0) << visible(r.err);
}

}  // namespace
}  // namespace vortane::testing
