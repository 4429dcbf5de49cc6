// Keys on a terminal, output to a file: `vortane -h > help.txt` and a dump into a file run
// through without waiting for keys no one knows are wanted, and leave the terminal as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"
#include "support/terminal_input.h"

namespace vortane::testing {
namespace {

const std::string HELP_PROMPT = "Press a key to continue help...";
const std::string DUMP_PROMPT = "Press a key to continue (B/H/E/A/Q = Back/Home/End/All/Quit; default = Next):\n";

std::string without_all(std::string text, const std::string& part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

std::string pattern_image(std::size_t size) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

// ESC typed ahead: it would stop the help or the dump at once if the program read the terminal.
const std::string TYPED_AHEAD = "\x1b";

TEST(TerminalInputE2e, LongHelpToAFileIsWrittenWholeWithoutPauses) {
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "service mode" : "normal mode");
        std::vector<std::string> args{"-h"};
        if (service) args.insert(args.begin(), SERVICE_WORD);
        // From a pipe the pager still pauses; each pause is the prompt and, for Enter, a line end.
        const RunResult piped = run_binary(PROGRAM, args);
        ASSERT_NE(piped.out.find(HELP_PROMPT), std::string::npos);
        const std::string whole = without_all(piped.out, HELP_PROMPT + "\n");

        const TerminalInputRun run = run_with_terminal_input(PROGRAM, args, {}, TYPED_AHEAD);
        ASSERT_TRUE(run.terminal_ok) << "no pseudo-terminal";
        EXPECT_EQ(run.result.out, whole) << visible(run.result.out);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_TRUE(same_terminal_mode(run.before, run.after)) << "terminal mode changed";
    }
}

TEST(TerminalInputE2e, DumpToAFileRunsAsAfterTheKeyA) {
    TempDir dir;
    write_file(dir.file("img.bin"), pattern_image(0x200000));
    const std::vector<std::string> args{SERVICE_WORD, "-i=img.bin", "d", "part", "-o=1f0000", "-l=65536"};
    // From a pipe, the key A after the first page: the prompt and its line end, then the rest.
    const RunResult piped = run_binary(PROGRAM, args, {.input = "A", .directory = dir.path()});
    const std::size_t prompt = piped.out.find(DUMP_PROMPT + "\n");
    ASSERT_NE(prompt, std::string::npos) << visible(piped.out);
    ASSERT_EQ(piped.out.find(DUMP_PROMPT, prompt + 1), std::string::npos);
    const std::string expected = std::string(piped.out).erase(prompt, DUMP_PROMPT.size() + 1);

    const TerminalInputRun run = run_with_terminal_input(PROGRAM, args, dir.path(), TYPED_AHEAD);
    ASSERT_TRUE(run.terminal_ok) << "no pseudo-terminal";
    EXPECT_EQ(run.result.out, expected) << visible(run.result.out.substr(0, 2000));
    EXPECT_NE(run.result.out.find("\n1fff00  "), std::string::npos) << "the last page";
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(same_terminal_mode(run.before, run.after)) << "terminal mode changed";
    EXPECT_EQ(read_file(dir.file("img.bin")), pattern_image(0x200000));
}

}  // namespace
}  // namespace vortane::testing
