// A program started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`): the
// files it opens must not take their places, so no key is read from an image, no message is
// written into a saved file and no error text into the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + i / 251) & 0xFF);
    return bytes;
}

TEST(ClosedDescriptorsE2e, FilesNeverBecomeStandardStreams) {
    const std::string image = pattern(0x200000, 0x1b);  // full of ESC and other key codes
    const struct {
        const char* name;
        std::vector<int> closed;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"input closed: the dump reads no keys from the image", {0},
         {SERVICE_WORD, "-i=img.bin", "d", "part", "-o=0", "-l=1024"}, 0},
        {"output closed: the save writes only the flash data", {1},
         {SERVICE_WORD, "-i=img.bin", "s", "part", "-o=100", "-l=4096", "out.bin"}, 0},
        {"error closed: the verify error goes nowhere", {2},
         {SERVICE_WORD, "-i=img.bin", "v", "part", "-o=0", "-l=16", "other.bin"}, 9},
        {"all three closed", {0, 1, 2}, {SERVICE_WORD, "-i=img.bin", "v", "part", "-o=0", "-l=16", "other.bin"}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("img.bin"), image);
        write_file(dir.file("other.bin"), std::string(16, 'x'));
        const RunResult open_run = run_binary(PROGRAM, c.args, {.input = "", .directory = dir.path()});
        std::remove(dir.file("out.bin").c_str());  // the save's target must not exist

        const RunResult r = run_binary(PROGRAM, c.args, {.input = "", .directory = dir.path()}, c.closed);
        EXPECT_EQ(r.exit_code, c.exit_code) << visible(r.err);
        const auto closed = [&](int fd) { return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end(); };
        EXPECT_EQ(r.out, closed(1) ? "" : open_run.out) << visible(r.out.substr(0, 1000));
        EXPECT_EQ(r.err, closed(2) ? "" : open_run.err) << visible(r.err);
        EXPECT_TRUE(read_file(dir.file("img.bin")) == image) << "image changed";
        EXPECT_EQ(read_file(dir.file("other.bin")), std::string(16, 'x'));
        if (c.args[2] == "s") {
            EXPECT_TRUE(read_file(dir.file("out.bin")) == image.substr(0x100, 4096)) << "saved file differs";
        }
    }
}

}  // namespace
}  // namespace vortane::testing
