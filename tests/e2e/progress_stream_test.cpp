// End to end: progress figures into a pipe or a file. Standard output may then be written in
// larger pieces, but the bytes stay the same, and with both streams in one file (2>&1) an
// error still follows the figures printed before it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "actions/image_fixture.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

constexpr std::int64_t MB2 = 0x200000;
constexpr std::int64_t CHUNK = 8192;
const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";

std::string step(const std::string& title, std::int64_t length, std::int64_t chunk = CHUNK) {
    return title + std::to_string(length) + " bytes: " + progress_text(length, chunk) + "OK  \n";
}

// "Create image: " and its figures, one every 1,024 bytes counted down from the tail.
std::string creation() {
    std::string text = "Create image: ";
    for (std::int64_t remaining = MB2 - 16; remaining > 0;) {
        --remaining;
        if (remaining % 1024 != 0) continue;
        char figure[16];
        std::snprintf(figure, sizeof figure, "%3d%%\b\b\b\b", static_cast<int>((MB2 - remaining) * 100 / MB2));
        text += figure;
    }
    return text + "OK  \n";
}

std::string quoted(const std::string& word) { return "'" + word + "'"; }

class ProgressStream : public ::testing::Test {
protected:
    // The program with standard output and standard error redirected by the shell as given.
    RunResult run_redirected(const std::vector<std::string>& arguments, const std::string& redirection) {
        std::string command = "exec " + quoted(PROGRAM) + " " + quoted(SERVICE_WORD) + " -i";
        for (const std::string& argument : arguments) {
            // Appended piece by piece: g++ 12 at -O3 warns of a false overlap in " " + text.
            command += ' ';
            command += quoted(argument);
        }
        RunOptions options;
        options.directory = dir_.path();
        return run_binary("/bin/sh", {"-c", command + " " + redirection}, options);
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    TempDir dir_;
};

TEST_F(ProgressStream, AnUpdateThatCreatesTheImageWritesTheSameBytesIntoAFile) {
    const std::string data = pattern_bytes(MB2, 31);
    write_file(path("data.bin"), data);
    const RunResult r = run_redirected({"u", "all", "data.bin"}, ">both.txt 2>&1");
    EXPECT_EQ(r.exit_code, 0);
    const std::string expected = IMAGE_HEAD + creation() + "Open file data.bin: OK  \n" + step("Load ", MB2, 10240) +
                                 "Check 2097152 bytes: OK  \nCompare 2097152 bytes: OK  \n" +
                                 step("Erase ", MB2, 0x10000) + step("Write ", MB2) + step("Verify ", MB2);
    const std::string both = read_file(path("both.txt"));
    EXPECT_TRUE(both == expected) << "first difference at byte " << std::mismatch(both.begin(), both.end(),
                                                                                   expected.begin(), expected.end())
                                                                         .first -
                                                                     both.begin();
    EXPECT_TRUE(read_file(path("flash.bin")) == data);
}

TEST_F(ProgressStream, AnErrorFollowsTheFiguresPrintedBeforeIt) {
    struct Case {
        const char* name;
        std::string redirection;
        const char* out_file;
        const char* err_file;  // nullptr: in the same file as standard output
    };
    const Case cases[] = {
        {"2>&1 into one file", ">both.txt 2>&1", "both.txt", nullptr},
        {"standard output into a pipe, standard error into the same pipe", "2>&1 | cat >both.txt", "both.txt",
         nullptr},
        {"each stream into a file of its own", ">out.txt 2>err.txt", "out.txt", "err.txt"},
    };
    const std::string data = pattern_bytes(MB2, 32);
    std::string in_flash = data;
    in_flash[MB2 - 16] ^= 0x01;  // in the last chunk: 255 figures stand before the error
    write_file(path("data.bin"), data);
    const std::string out = IMAGE_HEAD + "Open file data.bin: OK  \nCheck 2097152 bytes: OK  \nVerify 2097152 bytes: " +
                            progress_text(MB2, CHUNK, 255);
    const std::string err = "\nERROR: different data at offset 1ffff0h\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("flash.bin"), in_flash);
        const RunResult r = run_redirected({"v", "all", "data.bin"}, c.redirection);
        if (c.err_file == nullptr) {
            EXPECT_EQ(r.exit_code, c.redirection.find('|') == std::string::npos ? 9 : 0);  // a pipe: cat's status
            const std::string both = read_file(path(c.out_file));
            EXPECT_EQ(visible(both), visible(out + err));
        } else {
            EXPECT_EQ(r.exit_code, 9);
            EXPECT_EQ(visible(read_file(path(c.out_file))), visible(out));
            EXPECT_EQ(read_file(path(c.err_file)), err);
        }
    }
}

}  // namespace
}  // namespace vortane::testing
