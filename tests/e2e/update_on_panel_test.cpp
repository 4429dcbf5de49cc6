// The update road on the simulated panel: BIOS 1.06 in the flash, a 1.07 firmware file.
#include <gtest/gtest.h>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/differential_work.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

std::string text(const Bytes& bytes) { return sample::to_string(bytes); }

// Only the version varies and the other fields keep their defaults, so two of these images differ
// in few places and a differential update has little to do.
Bytes bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

// Builds the starting flash as well as the expected one, so comparing against it also covers the
// logo and whatever lies outside the BIOS.
Bytes flash_with(const Bytes& bios_image, std::size_t flash_size) {
    sample::FlashSpec fields;
    fields.flash_size = flash_size;
    fields.bios = bios_image;
    fields.logo = sample::make_logo();
    return sample::make_flash_image(fields);
}

// A panel whose flash holds BIOS 1.06 and a directory with the 1.07 firmware file under its
// default name.
// With `inverted`, the flash holds the new BIOS with every byte inverted instead, so that the
// update erases and programs every unit of the region.
class SimUpdate : public ::testing::Test {
protected:
    // Writes both files anew, so a test can call it again for another chip size. The flash file is
    // then changed in place by update().
    void prepare(std::size_t flash_size, bool inverted = false) {
        Bytes old_bios = bios("1.06");
        if (inverted) {
            old_bios = bios("1.07");
            // The operator ~ works on int, hence the cast back to a byte: 0xFF becomes 0xFFFFFF00
            // and is cut to 0x00.
            for (auto& byte : old_bios) byte = static_cast<std::uint8_t>(~byte);
        }
        write_file(dir_.file("flash.bin"), text(flash_with(old_bios, flash_size)));
        sample::HeaderSpec header;
        header.version = 107;
        write_file(dir_.file("0020#0.bio"), text(sample::make_bios_file(bios("1.07"), header)));
    }
    // The command names no firmware file, so the run depends on its directory being the one
    // prepare() filled. The flash file is not rewritten here: a second call starts from what the
    // first one left.
    PanelResult update(std::vector<std::string> sim) {
        sim.push_back("--flash=" + dir_.file("flash.bin"));
        return run_panel(sim, {"u", "bios"}, {.input = "", .directory = dir_.path()});
    }
    // Reads the file at each call, so the contents before an update have to be kept in a variable
    // before it runs.
    std::string flash() const { return read_file(dir_.file("flash.bin")); }

    TempDir dir_;
};

// The figures are percentages of 262144 bytes, rounded down, after steps of three times 64 KB,
// then 32, 8, 8 and 16 KB: 229376 / 262144 is 87.5 and shows as 87. Four backspaces take each
// figure back, and "OK" with two spaces covers the last one.
const std::string BIOS_REGION_016C_PROGRESS =
    " 25%\b\b\b\b 50%\b\b\b\b 75%\b\b\b\b 87%\b\b\b\b 90%\b\b\b\b 93%\b\b\b\b100%\b\b\b\bOK  \n";

// The non-0xFF bytes of the new BIOS before its byte at `end`.
std::size_t programmed_before(std::size_t end) {
    const Bytes new_bios = bios("1.07");
    std::size_t count = 0;
    // An erased byte already reads 0xFF and needs no programming, so such bytes do not count as
    // programmed.
    for (std::size_t i = 0; i < end; ++i) count += new_bios[i] != 0xFF ? 1 : 0;
    return count;
}

TEST_F(SimUpdate, ProgramsTheNewBiosBetweenUnlockAndRelock) {
    prepare(0x200000);
    const std::string before = flash();
    const PanelResult result = update({});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("BIOS version: 1.07\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nUnlocking 262144 bytes: " + BIOS_REGION_016C_PROGRESS), std::string::npos)
        << visible(result.out);
    EXPECT_NE(result.out.find("\nErase 262144 bytes: " + BIOS_REGION_016C_PROGRESS), std::string::npos);
    // Compared with the very end of the output: the relock has to be the last thing the run
    // reports.
    const std::string last_line = "\nLocking 262144 bytes: " + BIOS_REGION_016C_PROGRESS;
    EXPECT_EQ(visible(result.out.substr(result.out.size() - last_line.size())), visible(last_line));
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two strings of 2 MB.
    EXPECT_TRUE(flash() == text(flash_with(bios("1.07"), 0x200000)));

    // Only the units that change: 1.06 and 1.07 differ in a few bytes.
    const DifferentialWork work = differential_work(SST49LF016C, before, flash());
    EXPECT_EQ(report_value(result.report, "erased_blocks"), work.erased_blocks);
    EXPECT_EQ(report_value(result.report, "erased_sectors"), work.erased_sectors);
    // Rules out that the comparison above holds merely because both lists are empty.
    EXPECT_NE(work.erased_sectors, "[]");
    EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(work.programmed_bytes));
    EXPECT_EQ(report_value(result.report, "chip_busy_us"), std::to_string(work.chip_busy_us));
    EXPECT_EQ(report_value(result.report, "locks").find("\"0x00\""), std::string::npos) << "every block relocked";
    EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
    EXPECT_EQ(report_value(result.report, "msr"),
              "{\"0x00001808\": \"0x0400000000000000\", \"0x51400015\": \"0x0000000000000000\"}");
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);

    const PanelResult again = update({});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(report_value(again.report, "erased_blocks"), "[]") << "up to date: nothing unlocked or erased";
    // The list is compared whole: with nothing to change, 0x00001808 is not written, so the ROM
    // write protection stays as it is.
    EXPECT_EQ(report_value(again.report, "msr_writes"), "[[\"0x51400015\", \"0x0000000000000000\"]]");
}

TEST_F(SimUpdate, StreamedWhenTheFileBufferCannotBeHad) {
    prepare(0x200000);
    const std::string before = flash();
    // Without the buffer the file is read in pieces, yet the same units must be left alone as in
    // the buffered run.
    const PanelResult result = update({"--no-file-buffer"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Not enough memory for file buffer!\nStandard buffer is used for file read.\n"),
              std::string::npos);
    EXPECT_TRUE(flash() == text(flash_with(bios("1.07"), 0x200000)));
    const DifferentialWork work = differential_work(SST49LF016C, before, flash());
    EXPECT_EQ(report_value(result.report, "erased_blocks"), work.erased_blocks);
    EXPECT_EQ(report_value(result.report, "erased_sectors"), work.erased_sectors);
    EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(work.programmed_bytes));
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
}

TEST_F(SimUpdate, On004BAndOn080A) {
    // The BIOS takes the top 256 KB of each chip, so the size moves it: with 0x100000 bytes it
    // starts at 0xC0000.
    for (const auto& [chip, size, record] :
         {std::tuple{"sst49lf004b", 0x80000u, &SST49LF004B}, std::tuple{"sst49lf080a", 0x100000u, &SST49LF080A}}) {
        SCOPED_TRACE(chip);
        // Both passes share one directory; this replaces the flash file of the previous chip.
        prepare(size);
        const std::string before = flash();
        const PanelResult result = update({"--chip=" + std::string(chip), "--ball-options=0"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(flash() == text(flash_with(bios("1.07"), size)));
        const DifferentialWork work = differential_work(*record, before, flash());
        EXPECT_EQ(report_value(result.report, "erased_blocks"), work.erased_blocks);
        EXPECT_EQ(report_value(result.report, "erased_sectors"), work.erased_sectors);
        EXPECT_NE(work.erased_sectors, "[]");
        EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(work.programmed_bytes));
        EXPECT_EQ(report_value(result.report, "chip_busy_us"), std::to_string(work.chip_busy_us));
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
    }
}

TEST_F(SimUpdate, FailedProgramIsReportedAndTheRegionRelocked) {
    // The fault is met only if its address gets programmed. The inverted flash ensures that every
    // unit is rewritten, so the run reaches 1c1234.
    prepare(0x200000, true);
    const PanelResult result = update({"--fail-program=1c1234"});
    // The message gives 1c0000, the start of the region, and not the failing byte 1c1234.
    EXPECT_EQ(visible(result.err), visible("\nERROR: can't write Flash offset 1c0000h\nInput/output error\n"));
    EXPECT_EQ(result.exit_code, 7);
    // No figure stands between "Write" and "Locking": the failure comes before the first one, and
    // the relock follows on the same line with its full progress.
    const std::string last_line = "\nWrite 262144 bytes: Locking 262144 bytes: " + BIOS_REGION_016C_PROGRESS;
    EXPECT_EQ(visible(result.out.substr(result.out.size() - last_line.size())), visible(last_line));
    // Programming runs upwards from 1c0000, so the bytes done are those below 1c1234 - 1c0000 =
    // 1234h.
    EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(programmed_before(0x1234)));
    EXPECT_EQ(report_value(result.report, "locks").find("\"0x00\""), std::string::npos);
    EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
}

TEST_F(SimUpdate, ToggleBitTimeOutIsAnInputOutputError) {
    prepare(0x100000, true);
    const PanelResult result = update({"--chip=sst49lf080a", "--ball-options=0", "--fail-program=c0010"});
    EXPECT_EQ(visible(result.err), visible("\nERROR: can't write Flash offset c0000h\nInput/output error\n"));
    EXPECT_EQ(result.exit_code, 7);
    // c0010 lies 16 bytes into the region that starts at c0000 on this chip.
    EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(programmed_before(16)));
    EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
}

}  // namespace
}  // namespace vortane::testing
