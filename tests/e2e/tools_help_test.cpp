// vortane-sim and sample-firmware-gen answer --help and --version on standard output with exit
// code 0, where the option comes before anything wrong; their other errors keep their codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

const std::string SIM_USAGE = "usage: vortane-sim [SIM-OPTION ...] -- [PROGRAM-ARGUMENT ...]\n";
// Serves twice: as the beginning of the --help output on stdout and as the tail of the generator's
// error messages on stderr. The simulator's errors carry no usage text.
const std::string GEN_USAGE =
    "usage: sample-firmware-gen [--pc-type=D|F] [--chip=NAME] [--panel=HEX] [--bios-version=V] "
    "[--bios-date=MM/DD/YY] DIRECTORY\n";

// The rows pin that arguments are taken from left to right and the first decisive one wins: --help
// before --frobnicate gives the usage and 0, while the reverse order gives the unknown option and
// 125. They also pin that names are matched in full, so --vers and --pan=0018 are refused instead
// of being completed.
TEST(ToolsHelpE2e, HelpAndVersionOnStandardOutputOtherwiseTheOldCodes) {
    TempDir dir;
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        std::string out_start;  // stdout begins with it; the whole of it for --version
        // Set for the error rows too. There out_start is empty, and as a mere prefix it would
        // match whatever was printed; compared whole, it demands an empty stdout.
        bool whole;
        std::string err;
        // Errors end with 125 in the simulator and with 1 in the generator.
        int exit_code;
    } cases[] = {
        {SIM_PROGRAM, {"--version"}, "vortane-sim " VORTANE_VERSION "\n", true, "", 0},
        {SIM_PROGRAM, {"--help"}, SIM_USAGE, false, "", 0},
        {SIM_PROGRAM, {"--chip=sst49lf004b", "--help", "--frobnicate"}, SIM_USAGE, false, "", 0},
        {SIM_PROGRAM, {"--frobnicate", "--help"}, "", true, "vortane-sim: unknown option '--frobnicate'\n", 125},
        {SIM_PROGRAM, {"--vers"}, "", true, "vortane-sim: unknown option '--vers'\n", 125},
        {SIM_PROGRAM, {"--version=1"}, "", true, "vortane-sim: unknown option '--version=1'\n", 125},
        {SIM_PROGRAM, {"--flash", "x.bin", "--", "i", "all"}, "", true, "vortane-sim: option --flash needs a value\n", 125},
        {SIM_PROGRAM, {"i", "all"}, "", true, "vortane-sim: unknown option 'i'\n", 125},
        {SIM_PROGRAM, {"-x"}, "", true, "vortane-sim: unknown option '-x'\n", 125},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"--version"}, "sample-firmware-gen " VORTANE_VERSION "\n", true, "", 0},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"--help"}, GEN_USAGE, false, "", 0},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"out", "--help"}, GEN_USAGE, false, "", 0},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"--pan=0018", "--help"}, "", true,
         "sample-firmware-gen: bad option '--pan=0018'\n" + GEN_USAGE, 1},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"--help=1"}, "", true, "sample-firmware-gen: bad option '--help=1'\n" + GEN_USAGE, 1},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"--", "out"}, "", true, "sample-firmware-gen: bad option '--'\n" + GEN_USAGE, 1},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"-"}, "", true, "sample-firmware-gen: bad option '-'\n" + GEN_USAGE, 1},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"a", "b"}, "", true, "sample-firmware-gen: one DIRECTORY only\n" + GEN_USAGE, 1},
        {VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {}, "", true, "sample-firmware-gen: DIRECTORY missing\n" + GEN_USAGE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.arguments.empty() ? "" : c.arguments[0]));
        RunOptions options;
        // One directory for all rows, so a file or directory left by a run, such as "out" or "a",
        // is still there for the listing after the loop.
        options.directory = dir.path();
        const RunResult r = run_binary(c.program, c.arguments, options);
        if (c.whole) {
            EXPECT_EQ(r.out, c.out_start);
        } else {
            EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << r.out;
            // The spaces around the name look for the option's own entry in the list below the
            // usage line, not for a passing mention.
            EXPECT_NE(r.out.find("  --help "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("  --version "), std::string::npos) << r.out;
        }
        // Compared exactly for help and version as well, where stderr has to stay empty.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
    // Checked once after the last row; it covers the rows that name a directory next to --help or
    // next to an error.
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{}) << "neither wrote a thing";
}

// Sample firmware is written with the options and the directory in any order, as before.
TEST(ToolsHelpE2e, SampleFirmwareGenTakesOptionsAndDirectoryInAnyOrder) {
    // Starts empty, so the generator has to create "fw" itself.
    TempDir dir;
    RunOptions options;
    options.directory = dir.path();
    // The directory comes first and the options follow. The path is relative and resolves against
    // the working directory set above.
    const RunResult r =
        run_binary(VORTANE_SAMPLE_FIRMWARE_GEN_BIN, {"fw", "--chip=sst49lf004b", "--bios-version=1.5"}, options);
    // The names are printed with the directory as it was given, not as an absolute path, and the
    // version appears as typed: 1.5.
    EXPECT_EQ(r.out,
              "fw/0020#0.bio: BIOS 1.5 firmware file\nfw/xpress.rom: BIOS 1.5 image\nfw/tk3vga.rom: boot logo\n"
              "fw/flash.bin: sst49lf004b flash contents\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // 0x80000 is 512 KB, the size of the sst49lf004b, so the --chip given after the directory
    // determined the file and not just the printed line.
    EXPECT_EQ(read_file(dir.file("fw/flash.bin")).size(), 0x80000u);
}

}  // namespace
}  // namespace vortane::testing
