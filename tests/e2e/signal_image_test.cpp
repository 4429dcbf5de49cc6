// End to end: interrupt and termination requests (SIGINT, SIGTERM, SIGHUP) on flash image
// files. From the unlock to the relock of an update or an erase, and while a new image is
// filled, a request is kept back: the program finishes the span and only then ends as the
// signal asks, so every block touched holds the complete new data. Anywhere else it ends at
// once.
//
// The program is held still at a known point by filling its output pipe (Session): a request
// that were not kept back would end it there and then, in the middle of the span. The erase and
// the fill print their first output inside the span, so the pipe is filled before the start.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

constexpr std::size_t MB2 = 0x200000;
constexpr std::size_t BLOCK = 0x10000;

struct Request {
    const char* name;
    int number;
};
const Request REQUESTS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed + (i >> 12)) & 0xFF);
    return bytes;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every 64 KB block holds either the old or the new data, never a mixture; returns the blocks
// that hold the new data.
std::size_t blocks_with_new_data(const std::string& image, const std::string& old_data, const std::string& new_data,
                                 const char* what) {
    EXPECT_EQ(image.size(), new_data.size()) << what;
    std::size_t renewed = 0;
    for (std::size_t at = 0; at + BLOCK <= image.size() && at + BLOCK <= new_data.size(); at += BLOCK) {
        const bool is_new = image.compare(at, BLOCK, new_data, at, BLOCK) == 0;
        const bool is_old = image.compare(at, BLOCK, old_data, at, BLOCK) == 0;
        EXPECT_TRUE(is_new || is_old) << what << ": block at " << std::hex << at << " is neither old nor new";
        renewed += is_new ? 1 : 0;
    }
    return renewed;
}

class SignalOnImage : public ::testing::Test {
protected:
    std::vector<std::string> service(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), SERVICE_WORD);
        return arguments;
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    TempDir dir_;
};

TEST_F(SignalOnImage, UpdateFinishesTheWriteBeforeTheRequestEndsIt) {
    const std::string old_data = pattern(MB2, 1);
    const std::string new_data = pattern(MB2, 2);
    for (const Request& request : REQUESTS) {
        write_file(path("flash.bin"), old_data);
        write_file(path("new.bin"), new_data);
        Session run(PROGRAM, service({"-i", "u", "all", "new.bin"}), dir_.path());
        ASSERT_TRUE(run.wait_for("Erase 2097152 bytes: ")) << request.name << ": " << visible(run.out());
        // Stops at its next write: what the span still prints (erase, write and verify
        // figures) is more than the pipe holds, so that is inside the span.
        run.hold_output();
        run.signal(request.number);
        EXPECT_TRUE(run.running(300)) << request.name << ": ended inside the span";
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request.number) << request.name << ": exit " << r.exit_code << "\n" << r.err;
        EXPECT_EQ(r.err, "") << request.name;
        // Erase, write and verify all ran to their end before the request took effect.
        EXPECT_NE(r.out.find("Write 2097152 bytes: "), std::string::npos) << request.name;
        EXPECT_NE(r.out.find("Verify 2097152 bytes: "), std::string::npos) << request.name;
        EXPECT_TRUE(ends_with(r.out, "100%\b\b\b\bOK  \n")) << request.name << ": " << visible(r.out.substr(r.out.size() - 40));
        const std::string image = read_file(path("flash.bin"));
        EXPECT_EQ(blocks_with_new_data(image, old_data, new_data, request.name), MB2 / BLOCK) << request.name;
    }
}

TEST_F(SignalOnImage, EraseFinishesBeforeTheRequestEndsIt) {
    const std::string old_data = pattern(MB2, 3);
    const std::string erased(MB2, '\xFF');
    for (const Request& request : REQUESTS) {
        write_file(path("flash.bin"), old_data);
        // Held at its first output: the first figure of the erase
        Session run(hold_first_output, PROGRAM, service({"-i", "e", "all"}), dir_.path());
        ASSERT_TRUE(run.wait_until_held()) << request.name;
        run.signal(request.number);
        EXPECT_TRUE(run.running(300)) << request.name << ": ended inside the span";
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request.number) << request.name;
        EXPECT_TRUE(ends_with(r.out, "100%\b\b\b\bOK  \n")) << request.name;
        EXPECT_EQ(blocks_with_new_data(read_file(path("flash.bin")), old_data, erased, request.name), MB2 / BLOCK)
            << request.name;
    }
}

TEST_F(SignalOnImage, ARequestDuringTheFillOfANewImageEndsTheRunWithNoImageLeft) {
    for (const Request& request : REQUESTS) {
        std::remove(path("flash.bin").c_str());
        write_file(path("new.bin"), pattern(0x1000, 4));
        // Held at its first output: the first figure of the fill
        Session run(hold_first_output, PROGRAM, service({"-i", "-s=1m", "u", "part", "-o=0", "new.bin"}), dir_.path());
        ASSERT_TRUE(run.wait_until_held()) << request.name;
        run.signal(request.number);
        EXPECT_TRUE(run.running(300)) << request.name << ": ended inside the fill";
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request.number) << request.name;
        // The request takes effect as soon as the fill is complete: the update never starts,
        // and the image, whose update never came, is gone with its temporary file.
        EXPECT_TRUE(ends_with(r.out, "100%\b\b\b\bOK  \n")) << request.name;
        EXPECT_EQ(r.out.find("Open file"), std::string::npos) << request.name;
        EXPECT_EQ(list_directory(dir_.path()), std::vector<std::string>{"new.bin"}) << request.name;
    }
}

TEST_F(SignalOnImage, ARequestBeforeTheUnlockEndsTheUpdateAtOnceWithNothingWritten) {
    const std::string old_data = pattern(MB2, 5);
    const std::string new_data = pattern(MB2, 6);
    for (const Request& request : REQUESTS) {
        write_file(path("flash.bin"), old_data);
        write_file(path("new.bin"), new_data);
        // Before it writes anything: held at the first figure of the load
        Session run(hold_first_output, PROGRAM, service({"-i", "u", "all", "new.bin"}), dir_.path());
        ASSERT_TRUE(run.wait_until_held()) << request.name;
        run.signal(request.number);
        EXPECT_FALSE(run.running(5000)) << request.name << ": the request was kept back outside the span";
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request.number) << request.name;
        EXPECT_EQ(r.out.find("Erase"), std::string::npos) << request.name;
        EXPECT_TRUE(read_file(path("flash.bin")) == old_data) << request.name;
    }
}

TEST_F(SignalOnImage, ARequestAtTheDumpPromptEndsTheRunAtOnce) {
    const std::string old_data = pattern(MB2, 6);
    for (const Request& request : REQUESTS) {
        write_file(path("flash.bin"), old_data);
        Session run(PROGRAM, service({"-i", "d", "all"}), dir_.path());
        ASSERT_TRUE(run.wait_for("Press a key to continue")) << request.name << ": " << visible(run.out());
        run.signal(request.number);
        EXPECT_FALSE(run.running(5000)) << request.name;
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request.number) << request.name;
        EXPECT_TRUE(read_file(path("flash.bin")) == old_data) << request.name;
    }
}

}  // namespace
}  // namespace vortane::testing
