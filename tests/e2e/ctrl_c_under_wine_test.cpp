// End to end, for the Windows build under wine only (scripts/test-windows.sh sets
// VORTANE_E2E_WINE): Ctrl-C. Wine hands a SIGINT of its process to the program as a Ctrl-C
// console event, so the program's console control handler is what these tests reach. Inside
// the span from the unlock to the relock (here: an erase of the whole image) the request is
// kept back until the span is done, then the program ends with 130; outside it ends at once,
// also with 130.
//
// As in the signal tests, the program is held still by a full output pipe: the erase prints
// its first output inside the span. Since wine runs its own threads and descriptors, "held" is
// taken as: some thread of the process sits in a write.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// The wrapper execs wine in place, so the session's process is wine's process of the program.
bool some_thread_writes(pid_t pid) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "syscall");
        std::string number;
        in >> number;
        if (number == "1") return true;
    }
    return false;
}

bool wait_until_writing(Session& run, pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (!run.running()) return false;
        if (some_thread_writes(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(CtrlCUnderWine, AnEraseFinishesBeforeTheRequestEndsItWith130) {
    if (!under_wine()) GTEST_SKIP() << "for vortane.exe under wine";
    TempDir dir;
    const std::string old_data(MB2, '\x5A');
    write_file(dir.file("flash.bin"), old_data);
    Session run(PROGRAM, {SERVICE_WORD, "-i", "e", "all"}, dir.path());
    run.hold_output();
    ASSERT_TRUE(wait_until_writing(run, run.pid())) << "the program never wrote";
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

}  // namespace
}  // namespace vortane::testing
