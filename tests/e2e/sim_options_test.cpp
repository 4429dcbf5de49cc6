// vortane-sim's own errors: reported before the program runs, exit 125.
#include <gtest/gtest.h>

#include "e2e/sim_test_support.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

// Runs the simulator once per row and compares stdout, stderr and exit code in full. The rows
// cover an unknown option, a chip name that is not accepted, and a flash file whose size does not
// fit the chip.
TEST(SimErrors, ReportedBeforeTheProgramRuns) {
    TempDir dir;
    // Five bytes against the 2097152 (0x200000) of the chip used when no --chip is given, so the
    // size check has to refuse the file.
    write_file(dir.file("small.bin"), std::string(5, '\xff'));
    const struct {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--frobnicate"}, "vortane-sim: unknown option '--frobnicate'\n"},
        {{"--chip=at29c020"}, "vortane-sim: bad value for --chip: 'at29c020'\n"},
        {{"--flash=" + dir.file("small.bin")},
         "vortane-sim: flash file '" + dir.file("small.bin") + "' has 5 bytes, not the 2097152 of the sst49lf016c\n"},
    };
    for (const auto& c : cases) {
        // The arguments after the separator are a valid command, so the error can come only from
        // the simulator option in the row.
        const RunResult result = run_sim(c.options, {"i", "all"});
        // Empty stdout is the evidence that the program never started: its first line would have
        // shown up here.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(visible(result.err), visible(c.err));
        EXPECT_EQ(result.exit_code, 125);
    }
    EXPECT_EQ(read_file(dir.file("small.bin")).size(), 5u) << "a refused flash file is left as it was";
}

}  // namespace
}  // namespace vortane::testing

// vortane-sim with its defaults: the panel a technician gets without options, the report as
// written to its file, and a flash file that does not exist yet.
namespace vortane::testing {
namespace {

// Builds the report's "locks" object with the same value for all 35 lock registers, in ascending
// order of offset and with the report's own spacing, because the caller compares the text and not
// parsed JSON.
std::string locks_of_016c(const char* value) {
    std::string locks;
    auto add = [&](unsigned offset) {
        // With a value such as 0x01 the longest entry takes 20 characters plus the terminator; a
        // value of up to 23 characters still fits.
        char entry[40];
        // The separator depends on what is already collected, so the first entry gets none and no
        // comma trails the last.
        std::snprintf(entry, sizeof entry, "%s\"0x%06x\": \"%s\"", locks.empty() ? "" : ", ", offset, value);
        locks += entry;
    };
    // Uniform 64 KB blocks, from 0x000000 up to 30 * 0x10000 = 0x1E0000.
    for (unsigned block = 0; block < 31; ++block) add(block * 0x10000);
    // The top 64 KB is split into 32, 8, 8 and 16 KB, so its registers do not follow the 0x10000
    // step.
    for (const unsigned offset : {0x1F0000u, 0x1F8000u, 0x1FA000u, 0x1FC000u}) add(offset);
    return "{" + locks + "}";
}

// Pins the complete output and the complete report of one run, so a new report key, a changed
// order or one additional bus read makes it fail and needs an update here.
TEST(SimDefaults, DefaultPanelCreatesAMissingFlashFileErasedAndReportsItsState) {
    TempDir dir;
    const std::string flash = dir.file("new.bin");
    const std::string report = dir.file("report.json");
    const RunResult result =
        run_sim({"--flash=" + flash, "--report=" + report}, {SERVICE_WORD, "i", "part", "-o=1fc000", "-l=1"});
    EXPECT_EQ(visible(result.out),
              visible("Primary Boot Location: LPC ROM\n"
                      "Activate GPIO20.\n"
                      "SST49LF016C 16 Mbit LPC Serial Flash found.\n"
                      "Block  0 at 1fc000h: 16 KB Write-Lock - free\n"
                      "Total 1 blocks with 16 kbytes\n"
                      "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
                      "            and 0 bytes left space (0.0%)\n"
                      "Free space: 1 block(s) with 16 kbytes (100.0%)\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 2 MB strings.
    EXPECT_TRUE(read_file(flash) == std::string(0x200000, '\xff')) << "created, erased";
    EXPECT_EQ(read_file(report),
              "{\n"
              "  \"exit_code\": 0,\n"
              "  \"chip\": \"sst49lf016c\",\n"
              "  \"msr\": {\"0x00001808\": \"0x0400000000000000\", \"0x51400015\": \"0x0000000000000000\"},\n"
              "  \"msr_writes\": [[\"0x51400015\", \"0x0000000000000000\"]],\n"
              "  \"gpio20\": {\"output_enable\": false, \"value\": false},\n"
              "  \"locks\": " + locks_of_016c("0x01") + ",\n"
              "  \"cmos\": \"" + std::string(256, '5') + "\",\n"
              "  \"reset_requested\": false,\n"
              "  \"a20\": true,\n"
              "  \"flat_addressing\": true,\n"
              "  \"interrupts_enabled\": true,\n"
              "  \"nmi_masked\": false,\n"
              "  \"programmed_bytes\": 0,\n"
              "  \"erased_blocks\": [],\n"
              "  \"erased_sectors\": [],\n"
              "  \"bus_reads\": 16387,\n"
              "  \"bus_writes\": 0,\n"
              "  \"chip_busy_us\": 0,\n"
              "  \"faults\": []\n"
              "}\n");
}

// Each row checks the beginning of the output and a single report key, which keeps a row
// independent of the rest of the report.
TEST(SimDefaults, PowerOnValuesOfTheOptionsTable) {
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> program;
        // In the first row the chip name directly follows the boot location, so this prefix also
        // shows that no "Activate GPIO20." line was printed.
        std::string out_start;
        std::string key;
        std::string value;
    } cases[] = {
        {"ball options' high half starts as ffffffff and stays without a write", {"--ball-options=0"},
         {SERVICE_WORD, "i", "part", "-o=0", "-l=1"}, "Primary Boot Location: LPC ROM\nSST49LF016C", "msr",
         "{\"0x00001808\": \"0x0400000000000000\", \"0x51400015\": \"0xffffffff00000000\"}"},
        {"panel register 0008: 640x480", {}, {"v", "logo"}, "Open file tk3vga.rom: ", "faults", NO_FAULTS},
    };
    // Working directory of the runs, without a tk3vga.rom to open; run_panel puts the report in a
    // directory of its own.
    TempDir empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult result = run_panel(c.sim, c.program, {.input = "", .directory = empty.path()});
        // Output shorter than the prefix is compared as it is and fails, since substr from
        // position 0 only clamps the length.
        EXPECT_EQ(visible(result.out.substr(0, c.out_start.size())), visible(c.out_start));
        // A key missing from the report yields an empty string, which equals none of the expected
        // values.
        EXPECT_EQ(report_value(result.report, c.key), c.value);
    }
}

}  // namespace
}  // namespace vortane::testing
