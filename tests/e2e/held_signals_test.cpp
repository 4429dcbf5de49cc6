// End to end: every signal that ends or stops the process from outside, sent while the program
// holds them (the unlock to relock span of an update or an erase, a save, the fill of a new
// image) and just before such a span, on image files. Inside, the span runs to its end and the
// signal then acts (the process ends by it, which a shell reports as 128 + n): the image holds
// old or new data in every block, a saved or created file is complete. Before, the signal ends
// the run at once with nothing written. A stop request inside the span is deferred to its end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/default_fault_actions.h"
#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

constexpr std::size_t MB2 = 0x200000;

struct Request {
    const char* name;
    int number;
};
// SIGINT, SIGTERM and SIGHUP have their own tests; these are the others that end a process,
// the signals of a fault among them: sent by another process (as here, with kill) they are
// requests like any other.
const Request REQUESTS[] = {{"SIGQUIT", SIGQUIT}, {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1},
                            {"SIGUSR2", SIGUSR2}, {"SIGPIPE", SIGPIPE}, {"SIGRTMIN+1", 0},
                            {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},
                            {"SIGFPE", SIGFPE},   {"SIGTRAP", SIGTRAP}, {"SIGSYS", SIGSYS},
                            {"SIGABRT", SIGABRT}, {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}};

int number_of(const Request& request) { return request.number != 0 ? request.number : SIGRTMIN + 1; }

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + (i >> 11)) & 0xFF);
    return bytes;
}

std::vector<std::string> service(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {SERVICE_WORD, "-i"});
    return arguments;
}

// Files in the directory other than the ones named: a temporary file left behind shows here.
std::vector<std::string> strays(const TempDir& dir, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    for (const std::string& name : list_directory(dir.path())) {
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
}

struct Span {
    const char* name;
    std::vector<std::string> arguments;
    bool image_exists;           // flash.bin holds the old data before the run
    const char* result_file;     // the file that must be complete afterwards
    std::size_t result_size;     // 0: the file must not be there

};

const Span SPANS[] = {
    {"update all", {"u", "all", "new.bin"}, true, "flash.bin", MB2},
    {"erase all", {"e", "all"}, true, "flash.bin", MB2},
    {"save all", {"s", "all", "out.bin"}, true, "out.bin", MB2},
    // A request during the fill of a new image ends the run when the fill is complete; the
    // image is removed unused.
    {"new image", {"-s=1m", "u", "part", "-o=0", "new.bin"}, false, "flash.bin", 0},
};

// SIGQUIT dumps core by default; the dump would land in the test's directory.
void no_core_dumps() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(HeldSignals, EveryEndingSignalInsideASpanWaitsForItsEnd) {
    no_core_dumps();
    const DefaultFaultActions default_actions;
    const std::string old_data = pattern(MB2, 1);
    const std::string new_data = pattern(MB2, 2);
    for (const Span& span : SPANS) {
        for (const Request& request : REQUESTS) {
            const std::string what = std::string(span.name) + ", " + request.name;
            TempDir dir;
            if (span.image_exists) write_file(dir.file("flash.bin"), old_data);
            write_file(dir.file("new.bin"), new_data);
            // Let through write by write: its figures go out gathered, so a look between two
            // writes could miss a whole span.
            Session run(hold_first_output, PROGRAM, service(span.arguments), dir.path());
            ASSERT_TRUE(run.signal_at_held_write(number_of(request))) << what << ": " << visible(run.out());
            const RunResult r = run.finish();
            EXPECT_EQ(r.signal, number_of(request)) << what << ": exit " << r.exit_code << " " << visible(r.err);
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(strays(dir, {"flash.bin", "new.bin", "out.bin"}), std::vector<std::string>{}) << what;
            if (span.result_size == 0) {
                EXPECT_FALSE(path_exists(dir.file(span.result_file))) << what;
                continue;
            }
            const std::string result = read_file(dir.file(span.result_file));
            ASSERT_EQ(result.size(), span.result_size) << what;
            if (std::string(span.name) == "update all" || std::string(span.name) == "save all") {
                EXPECT_TRUE(result == (std::string(span.name) == "save all" ? old_data : new_data)) << what;
            } else if (std::string(span.name) == "erase all") {
                EXPECT_TRUE(result == std::string(MB2, '\xFF')) << what;
            }
        }
    }
}

TEST(HeldSignals, EveryEndingSignalBeforeTheUnlockEndsTheRunAtOnce) {
    no_core_dumps();
    const DefaultFaultActions default_actions;
    const std::string old_data = pattern(MB2, 3);
    for (const Request& request : REQUESTS) {
        TempDir dir;
        write_file(dir.file("flash.bin"), old_data);
        write_file(dir.file("new.bin"), pattern(MB2, 4));
        // Held at its first output: the first figure of the load
        Session run(hold_first_output, PROGRAM, service({"u", "all", "new.bin"}), dir.path());
        ASSERT_TRUE(run.wait_until_held()) << request.name;
        run.signal(number_of(request));
        EXPECT_FALSE(run.running(5000)) << request.name << ": kept back outside the span";
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, number_of(request)) << request.name;
        EXPECT_EQ(r.out.find("Erase"), std::string::npos) << request.name;
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == old_data) << request.name;
    }
}

TEST(HeldSignals, AStopRequestInsideTheSpanStopsTheRunOnlyAfterTheRelock) {
    const Request STOPS[] = {{"SIGTSTP", SIGTSTP}, {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU}};
    const std::string old_data = pattern(MB2, 5);
    const std::string new_data = pattern(MB2, 6);
    for (const Request& request : STOPS) {
        TempDir dir;
        write_file(dir.file("flash.bin"), old_data);
        write_file(dir.file("new.bin"), new_data);
        Session run(PROGRAM, service({"u", "all", "new.bin"}), dir.path(), true);
        // Held still inside the span (at its next output after the erase's title); a SIGCONT
        // would discard a pending stop, so the signal is sent without stopping the program.
        ASSERT_TRUE(run.wait_for("Erase 2097152 bytes: ")) << request.name;
        run.hold_output();
        run.signal(request.number);
        const int pid = run.pid();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_NE(process_state(pid), 'T') << request.name << ": stopped inside the span";
        // It stops as soon as the span is over; by then the image is complete.
        for (int i = 0; i < 5000 && process_state(pid) != 'T' && run.running(); ++i) {
            run.wait_for("\x01", 2);  // keeps reading its output meanwhile
        }
        ASSERT_EQ(process_state(pid), 'T') << request.name << ": never stopped";
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == new_data) << request.name << ": stopped inside the span";
        kill(pid, SIGCONT);
        const RunResult r = run.finish();
        EXPECT_EQ(r.exit_code, 0) << request.name << " " << visible(r.err);
    }
}

TEST(OneRunAtATime, ASecondRunOnTheSameImageIsRefusedAndChangesNothing) {
    struct Second {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Second SECONDS[] = {{"info", {"i", "all"}},
                              {"save", {"s", "all", "out.bin"}},
                              {"erase", {"e", "part", "-o=0", "-l=1000"}},
                              {"update", {"u", "all", "other.bin"}}};
    const std::string old_data = pattern(MB2, 7);
    const std::string new_data = pattern(MB2, 8);
    for (const Second& second : SECONDS) {
        TempDir dir;
        write_file(dir.file("flash.bin"), old_data);
        write_file(dir.file("new.bin"), new_data);
        write_file(dir.file("other.bin"), pattern(MB2, 9));
        // The first stays at the first figure of its load, image open
        Session first(hold_first_output, PROGRAM, service({"u", "all", "new.bin"}), dir.path());
        ASSERT_TRUE(first.wait_until_held()) << second.name;
        const RunResult r = run_binary(PROGRAM, service(second.arguments), {.input = "", .directory = dir.path()});
        EXPECT_EQ(r.out, "Flash image file: flash.bin\nFlash image size: 200000h bytes\n") << second.name;
        EXPECT_EQ(visible(r.err), visible("\nERROR: Flash image 'flash.bin' is in use by another program\n"))
            << second.name;
        EXPECT_EQ(r.exit_code, 7) << second.name;
        EXPECT_FALSE(path_exists(dir.file("out.bin"))) << second.name;
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == old_data) << second.name << ": the second run wrote";
        const RunResult f = first.finish();
        EXPECT_EQ(f.exit_code, 0) << second.name << " " << visible(f.err);
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == new_data) << second.name << ": the first update was lost";
    }
}

}  // namespace
}  // namespace vortane::testing
