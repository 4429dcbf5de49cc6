// Device mode on the simulated panel: the chip, the PC type, the default file names.
#include <gtest/gtest.h>

#include "e2e/sim_test_support.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

// The block map of the first block, in service mode: the chip line, the block line, the totals.
std::string first_block_map(const std::string& chip_line, const std::string& lock_text) {
    // The figures are fixed because the callers ask for offset 0 and length 1, which the map
    // reports as the whole first block of 64 KB. An empty chip line and lock text give the map for
    // an unsupported chip.
    return chip_line + "Block  0 at 000000h: 64 KB" + lock_text +
           " - free\n"
           "Total 1 blocks with 64 kbytes\n"
           "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
           "            and 0 bytes left space (0.0%)\n"
           "Free space: 1 block(s) with 64 kbytes (100.0%)\n";
}

const std::string CHIP_016C = "SST49LF016C 16 Mbit LPC Serial Flash found.\n";
const std::string CHIP_004B = "SST49LF004B 4 Mbit LPC Serial Flash found.\n";
const std::string CHIP_080A = "SST49LF080A 8 Mbit LPC Serial Flash found.\n";
const std::string UNSUPPORTED =
    "Manufacturer and Device ID found (JEDEC ID registers): ffh ffh\n(Only read access is possible.)\n";
const std::string UNSUPPORTED_ERROR = "\nERROR: Flash type is not supported\n";

// Builds the text of the report's msr_writes for writes to the one register 0x51400015, in the
// order given. {0x10, 0x00} becomes [["0x51400015", "0x0000000000000010"], ["0x51400015",
// "0x0000000000000000"]], and an empty list gives "[]".
std::string ball_options_writes(std::initializer_list<unsigned> values) {
    std::string list = "[";
    for (const unsigned value : values) {
        // The opening bracket alone has size 1, so a longer list already has an element and needs
        // a separator.
        if (list.size() > 1) list += ", ";
        // One element takes 36 characters and the terminator, whatever the value, because %016x
        // pads every 32-bit number to 16 digits.
        char text[64];
        std::snprintf(text, sizeof text, "[\"0x51400015\", \"0x%016x\"]", value);
        list += text;
    }
    return list + "]";
}

// sim holds the simulator's options and program the arguments of the simulated program. The other
// fields are exact expectations; msr_writes is compared as text, so the number and order of the
// writes count too.
struct Case {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> program;
    std::string out;
    std::string err;
    int exit_code;
    std::string msr_writes;
};

TEST(SimIdentification, EachChipAndTheUnsupportedOne) {
    // The smallest request that yields a block map: one byte at offset 0.
    const std::vector<std::string> map = {SERVICE_WORD, "i", "part", "-o=0", "-l=1"};
    // The expected writes follow from the starting value. The switch to LPC ROM clears 0x0c and
    // activating GPIO20 clears 0x10, so 0x1c is written as 0x10 and then as 0x00, while 0x18 needs
    // the second step only and is written as 0x08. With 0x0c on a 016C neither step is taken and
    // the list stays empty.
    const Case cases[] = {
        {"016C, first path",
         {"--rom-config=0", "--jedec-id=ff,ff"}, map,
         "Primary Boot Location: LPC ROM\nActivate GPIO20.\n" + first_block_map(CHIP_016C, " Write-Lock"), "", 0,
         ball_options_writes({0x0})},
        {"016C through the JEDEC registers, boot location left alone",
         {"--ball-options=0c"}, map,
         "Primary Boot Location: Firmware Hub\n" + first_block_map(CHIP_016C, " Write-Lock"), "", 0, "[]"},
        {"004B",
         {"--chip=sst49lf004b", "--ball-options=18"}, map,
         "Primary Boot Location: Flash\nActivate GPIO20.\n" + first_block_map(CHIP_004B, " Write Locked"), "", 0,
         ball_options_writes({0x08})},
        {"080A after the switch to LPC ROM",
         {"--chip=sst49lf080a", "--ball-options=1c"}, map,
         "Primary Boot Location: Firmware Hub\nPrimary Boot Location changed to LPC ROM.\nActivate GPIO20.\n" +
             first_block_map(CHIP_080A, ""),
         "", 0, ball_options_writes({0x10, 0x00})},
        {"080A, no switch needed",
         {"--chip=sst49lf080a", "--ball-options=0"}, {"v", "bios", "missing.bio"},
         "Open file missing.bio: ", "\nERROR: can't open 'missing.bio'\nNo such file or directory\n", 5, "[]"},
        {"no chip: read-only actions go on",
         {"--chip=none"}, map,
         "Primary Boot Location: LPC ROM\n" + UNSUPPORTED + "Assumed Flash size: 200000h bytes\nActivate GPIO20.\n" +
             first_block_map("", ""),
         UNSUPPORTED_ERROR, 0, ball_options_writes({0x0})},
        {"no chip: erase ends with exit 4",
         {"--chip=none"}, {SERVICE_WORD, "e", "part", "-o=0", "-l=1"},
         "Primary Boot Location: LPC ROM\n" + UNSUPPORTED, UNSUPPORTED_ERROR, 4, "[]"},
        {"no chip: update ends with exit 4 before it opens the file",
         {"--chip=none"}, {"u", "bios", "missing.bio"}, UNSUPPORTED, UNSUPPORTED_ERROR, 4, "[]"},
        {"protected mode",
         {"--protected-mode"}, map, "", "\nERROR: protected mode is active\n", 10, "[]"},
        {"keyboard controller that never takes a command",
         {"--kbc-busy"}, map, "", "\nERROR: protected mode is active\n", 10, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult result = run_panel(c.sim, c.program);
        EXPECT_EQ(visible(result.out), visible(c.out));
        EXPECT_EQ(visible(result.err), visible(c.err));
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(report_value(result.report, "msr_writes"), c.msr_writes);
        // Checked for the failing cases too: a run that ends with exit 4, 5 or 10 must still leave
        // interrupts enabled and cause no fault.
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
        EXPECT_EQ(report_value(result.report, "interrupts_enabled"), "true");
    }
}

TEST(SimIdentification, UnsupportedChipIsDumpedThroughTheMemoryWindow) {
    TempDir dir;
    // The file has the full 200000h bytes that the program assumes when it can't identify the
    // chip. The replacement below swaps 16 bytes for 16, so the size stays.
    std::string flash(0x200000, '\xff');
    // Sixteen different letters show a swapped or shifted byte at once: A to P are 41h to 50h, so
    // the first column of the dump must read 4142.
    flash.replace(0, 16, "ABCDEFGHIJKLMNOP");
    write_file(dir.file("flash.bin"), flash);
    const PanelResult result =
        run_panel({"--chip=none", "--flash=" + dir.file("flash.bin")}, {SERVICE_WORD, "d", "part", "-o=0", "-l=16"});
    EXPECT_EQ(visible(result.out),
              visible("Primary Boot Location: LPC ROM\n" + UNSUPPORTED +
                      "Assumed Flash size: 200000h bytes\nActivate GPIO20.\n"
                      "Check 16 bytes: Flash data at offset 0h:\n\n"
                      "Offset   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E \n"
                      "------  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n"
                      "000000  4142 4344 4546 4748 494a 4b4c 4d4e 4f50 ABCDEFGHIJKLMNOP\n"));
    EXPECT_EQ(visible(result.err), visible(UNSUPPORTED_ERROR));
    // The unsupported chip is reported on the error output, yet a read-only action goes on and
    // succeeds.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
}

TEST(SimIdentification, PcTypeAndDefaultFileNames) {
    // Panel values 0007 and ffc7 both have bits 3 to 5 clear and both stand for 320x240, though
    // their other bits differ; 0018 gives 1024x768 and 0038 no known resolution. The small panel
    // turns the BIOS name of a TK310/410 into 0020#1.bio, while a TKC310 with panel 0 keeps
    // 0023#0.bio. The PC type is checked before the flash size: QX on a TKC310 with a small flash
    // ends with exit 3, not 1.
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> program;
        std::string out;
        // Only the start of the error output: the result is cut to this length before the
        // comparison. An empty string here would accept any error text, so each case needs one.
        std::string err;
        int exit_code;
    } cases[] = {
        {"TK310/410", {}, {"v", "bios"}, "Open file 0020#0.bio: ", "\nERROR: can't open '0020#0.bio'\n", 5},
        {"TK310/410 with a 320x240 panel", {"--panel=0007"}, {"v", "bios"}, "Open file 0020#1.bio: ",
         "\nERROR: can't open '0020#1.bio'\n", 5},
        {"TKC310", {"--pc-type=F", "--panel=0"}, {"v", "bios"}, "Open file 0023#0.bio: ",
         "\nERROR: can't open '0023#0.bio'\n", 5},
        {"TK310/410 logo, 1024x768", {"--panel=0018"}, {"v", "logo"}, "Open file tk3xga.rom: ",
         "\nERROR: can't open 'tk3xga.rom'\n", 5},
        {"TKC310 logo, 320x240", {"--pc-type=F", "--panel=ffc7"}, {"v", "logo"}, "Open file tc3qvga.rom: ",
         "\nERROR: can't open 'tc3qvga.rom'\n", 5},
        {"TKC310 logo, unknown resolution", {"--pc-type=F", "--panel=0038"}, {"v", "logo"},
         "Open file tc3logo.rom: ", "\nERROR: can't open 'tc3logo.rom'\n", 5},
        {"signature with its letter in the last byte", {"--pc-type=F", "--signature-at=ffd6"}, {"v", "bios"},
         "Open file 0023#0.bio: ", "\nERROR: can't open '0023#0.bio'\n", 5},
        {"signature whose letter lies beyond the area", {"--signature-at=ffd7"}, {"v", "bios"}, "",
         "\nERROR: This PC type is not supported\n", 3},
        {"no signature", {"--pc-type=none"}, {"i", "bios"}, "", "\nERROR: This PC type is not supported\n", 3},
        {"another letter, service mode", {"--pc-type=E"}, {SERVICE_WORD, "i", "bios"},
         "(You can disable this check with option -c)\n", "\nERROR: This PC type is not supported\n", 3},
        {"another letter with -c: no default name", {"--pc-type=E"}, {SERVICE_WORD, "-c", "v", "logo"},
         "Primary Boot Location: LPC ROM\nActivate GPIO20.\n",
         "\nERROR: This PC type is not supported\n\nERROR: can't determine file name for unknown PC type\n", 3},
        {"QX on a TKC310, even on a small flash", {"--pc-type=F", "--chip=sst49lf004b"}, {"v", "qx", "q.bin"}, "",
         "\nERROR: Data type QX is not supported on TKC310.\n", 3},
        {"QX on a 1 MB flash", {"--chip=sst49lf080a"}, {"v", "qx", "q.bin"}, "",
         "\nERROR: Data type QX is supported with 2 MB Flash size only.\n", 1},
        {"QX on a 512 KB flash", {"--chip=sst49lf004b"}, {"v", "qx", "q.bin"}, "",
         "\nERROR: Data type QX is supported with 2 MB Flash size only.\n", 1},
    };
    // With no files in the directory, opening a default name must fail, and the message then shows
    // which name the program chose. The cases can share the directory because none of them is
    // meant to create a file.
    TempDir empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult result = run_panel(c.sim, c.program, {.input = "", .directory = empty.path()});
        EXPECT_EQ(visible(result.out), visible(c.out));
        // The system text after "can't open" is the host's; only the message itself is ours.
        EXPECT_EQ(visible(result.err.substr(0, c.err.size())), visible(c.err));
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
    }
}

}  // namespace
}  // namespace vortane::testing
