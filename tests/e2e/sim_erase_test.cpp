// Erase and block locking on the simulated panel, and the end steps that touch the panel.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "e2e/sim_test_support.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

// Erases ranges on simulated panels and checks three things together: the text printed, the flash
// contents left behind, and the simulator's report of registers, locks and faults. A successful
// run goes from unlock through erase to relock and then restores the platform's protection. A
// refused unlock stops the run on the spot, while a failed erase still passes through the relock.
// The last tests cover what follows a run, clearing CMOS, beeping and resetting, and that a failed
// run skips the clearing and the reset.
const std::string PANEL_START = "Primary Boot Location: LPC ROM\nActivate GPIO20.\n";
// Erase of the one sector at 20000h, asked for as 1000 bytes from 20800h.
const std::vector<std::string> ERASE_SECTOR = {SERVICE_WORD, "e", "part", "-o=20800", "-l=1000"};

// The size must be at least 21000h, since the 1000h bytes from 20000h are filled without a check;
// the smallest chip used here has 80000h.
std::string erased_flash(std::size_t size, char fill) {
    std::string flash(size, fill);
    std::fill_n(flash.begin() + 0x20000, 0x1000, '\xff');
    return flash;
}

// The printed 3048 bytes come from moving the start down to its sector: 20800h lies 2048 bytes
// above 20000h, and 2048 + 1000 = 3048. The end is not rounded in the text, though the whole
// 4096-byte sector is erased.
TEST(SimErase, ErasesTheSectorsOfTheRangeBetweenUnlockAndLock) {
    const struct {
        const char* chip;
        std::size_t size;
        std::string out;
        std::string locks_of_block_2;  // as the report shows it
    } cases[] = {
        {"sst49lf016c", 0x200000,
         PANEL_START + "Unlocking 3048 bytes: OK  \nErase 3048 bytes: OK  \nLocking 3048 bytes: OK  \n", "\"0x020000\": \"0x01\""},
        {"sst49lf004b", 0x80000,
         PANEL_START + "Unlocking 3048 bytes: OK  \nErase 3048 bytes: OK  \nLocking 3048 bytes: OK  \n", "\"0x020000\": \"0x01\""},
        {"sst49lf080a", 0x100000, PANEL_START + "Erase 3048 bytes: OK  \n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        TempDir dir;
        // Zeros throughout, so that an erased byte, FF, stands out wherever it appears.
        write_file(dir.file("flash.bin"), std::string(c.size, '\0'));
        // The registers start at 00, so the 01 found in the report afterwards can come only from
        // the locking step, not from the starting state.
        const PanelResult result =
            run_panel({"--chip=" + std::string(c.chip), "--locks=00", "--flash=" + dir.file("flash.bin")}, ERASE_SECTOR);
        EXPECT_EQ(visible(result.out), visible(c.out));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == erased_flash(c.size, '\0')) << "exactly sector 20000h erased";
        EXPECT_EQ(report_value(result.report, "erased_sectors"), "[\"0x020000\"]");
        EXPECT_EQ(report_value(result.report, "erased_blocks"), "[]");
        EXPECT_NE(report_value(result.report, "locks").find(c.locks_of_block_2), std::string::npos);
        // The list is compared as text, so the order of the writes counts too: 0x1808 gets zero
        // first and its nonzero value last.
        EXPECT_EQ(report_value(result.report, "msr_writes"),
                  "[[\"0x51400015\", \"0x0000000000000000\"], [\"0x00001808\", \"0x0000000000000000\"], "
                  "[\"0x00001808\", \"0x0400000000000000\"]]");
        EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
    }
}

// Both chips refuse a value of 3 as locked-down. A value of 2 gives the same message on the 016C,
// but on the 004B it surfaces as a register that can't be written.
TEST(SimErase, LockRegistersThatDoNotTakeTheValue) {
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::string err;
    } cases[] = {
        {"016C write-locked down", {"--lock-at=20000:3"}, "\nERROR: Flash is locked-down\n"},
        {"016C locked open down", {"--lock-at=20000:2"}, "\nERROR: Flash is locked-down\n"},
        {"004B write-locked down", {"--chip=sst49lf004b", "--lock-at=20000:3"}, "\nERROR: Flash is locked-down\n"},
        {"004B locked open down", {"--chip=sst49lf004b", "--lock-at=20000:2"},
         "\nERROR: can't write Block Locking register\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult result = run_panel(c.sim, ERASE_SECTOR);
        // The text breaks off where OK would follow: the erase must not begin on a range that
        // could not be unlocked.
        EXPECT_EQ(visible(result.out), visible(PANEL_START + "Unlocking 3048 bytes: "));
        EXPECT_EQ(visible(result.err), visible(c.err));
        EXPECT_EQ(result.exit_code, 7);
        EXPECT_EQ(report_value(result.report, "erased_sectors"), "[]");
        // The run ends at once: the platform protection stays lifted.
        EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": true}");
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
    }
}

// 8192 bytes from 20000h are two sectors. The first is erased, which brings the figure to 50%, and
// the second, at 21000h, is the one made to fail.
TEST(SimErase, FailedEraseIsReportedAndTheRangeRelocked) {
    const struct {
        const char* chip;
        std::size_t size;
        std::string err;
    } cases[] = {
        {"sst49lf016c", 0x200000, "\nERROR: can't erase Flash sector at offset 21000h\nInput/output error\n"},
        {"sst49lf004b", 0x80000, "\nERROR: can't erase Flash sector at offset 21000h\nInput/output error\n"},  // a time-out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        TempDir dir;
        write_file(dir.file("flash.bin"), std::string(c.size, '\0'));
        const PanelResult result =
            run_panel({"--chip=" + std::string(c.chip), "--fail-erase=21000", "--flash=" + dir.file("flash.bin")},
                      {SERVICE_WORD, "e", "part", "-o=20000", "-l=8192"});
        // The four backspaces take back the four characters of " 50%". No line end follows them on
        // this stream; the one that starts the error message goes to the error output.
        EXPECT_EQ(visible(result.out), visible(PANEL_START +
                                               "Unlocking 8192 bytes: OK  \n"
                                               "Erase 8192 bytes:  50%\b\b\b\bLocking 8192 bytes: OK  \n"));
        EXPECT_EQ(visible(result.err), visible(c.err));
        EXPECT_EQ(result.exit_code, 7);
        EXPECT_EQ(report_value(result.report, "erased_sectors"), "[\"0x020000\"]");
        // Unlike after a refused unlock, the range is locked again, GPIO20 is put back and
        // interrupts are on, although the exit code is the same 7.
        EXPECT_NE(report_value(result.report, "locks").find("\"0x020000\": \"0x01\""), std::string::npos);
        EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
        EXPECT_EQ(report_value(result.report, "interrupts_enabled"), "true");
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
        const std::string flash = read_file(dir.file("flash.bin"));
        // The last byte of the erased sector and the first of the failed one, to pin the border
        // between them.
        EXPECT_EQ(flash[0x20FFF], '\xff');
        EXPECT_EQ(flash[0x21000], '\0') << "the failed sector keeps its data";
    }
}

// The report's "cmos" field: runs of equal bytes, each as a count and the byte in hexadecimal.
// Built by appending; g++ 12 at -O2 sees overlapping copies in a chain of string additions.
std::string cmos_field(std::initializer_list<std::pair<std::size_t, const char*>> runs) {
    std::string field = "\"";
    for (const auto& [count, byte] : runs) {
        // A byte is two digits of text, so a field of 128 bytes is 256 digits between the quotes.
        for (std::size_t i = 0; i < count; ++i) field.append(byte);
    }
    field.append("\"");
    return field;
}

TEST(SimEndSteps, ClearCmosThenBeepThenReset) {
    const PanelResult result = run_panel({}, {SERVICE_WORD, "-d", "-b", "-r", "i", "part", "-o=0", "-l=1"});
    const std::string tail = "Clear CMOS settings: OK  \n\aRebooting...\n";
    // Has to stop the test here: with shorter output the unsigned subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(visible(result.out.substr(result.out.size() - tail.size())), visible(tail));
    EXPECT_EQ(result.exit_code, 0);
    // 64 + 63 + 1 = 128 bytes: clearing zeroes 40h to 7Eh and leaves the first 64 bytes and the
    // very last one alone.
    EXPECT_EQ(report_value(result.report, "cmos"), cmos_field({{0x40, "55"}, {0x3F, "00"}, {1, "55"}}));
    EXPECT_EQ(report_value(result.report, "reset_requested"), "true");
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);

    // The same command without the options shows that 55 is the starting content and that the
    // clearing and the reset above came from the options.
    const PanelResult plain = run_panel({}, {SERVICE_WORD, "i", "part", "-o=0", "-l=1"});
    EXPECT_EQ(report_value(plain.report, "cmos"), cmos_field({{128, "55"}}));
    EXPECT_EQ(report_value(plain.report, "reset_requested"), "false");
}

TEST(SimEndSteps, AFailedRunNeitherClearsNorResets) {
    // The locked-down block makes the unlock fail, so the end steps asked for by -d and -r are not
    // reached.
    const PanelResult result = run_panel({"--lock-at=20000:3"}, {SERVICE_WORD, "-d", "-r", "e", "part", "-o=20000", "-l=1"});
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(report_value(result.report, "cmos"), cmos_field({{128, "55"}}));
    EXPECT_EQ(report_value(result.report, "reset_requested"), "false");
}

}  // namespace
}  // namespace vortane::testing
