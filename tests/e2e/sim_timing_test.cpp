// What a run costs on the simulated panel: the report's bus cycles and the chip's typical
// busy time (byte program 14 µs on the SST49LF004B and SST49LF080A, 7 µs on the
// SST49LF016C, 18 ms a sector or block erase), added up for what the chip carried out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"

namespace vortane::testing {
namespace {

struct ChipCase {
    const char* chip;
    std::size_t size;
    unsigned long long byte_program_us;
    unsigned long long writes_per_program;  // command cycles and the data cycle
};

const ChipCase CHIPS[] = {
    {"sst49lf016c", 0x200000, 7, 2},
    {"sst49lf004b", 0x80000, 14, 4},
    {"sst49lf080a", 0x100000, 14, 4},
};

constexpr unsigned long long ERASE_US = 18000;

std::string bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::to_string(sample::make_bios(fields));
}

unsigned long long number(const std::string& report, const std::string& key) {
    const std::string value = report_value(report, key);
    EXPECT_FALSE(value.empty()) << key << " missing";
    return value.empty() ? 0 : std::stoull(value);
}

unsigned long long entries(const std::string& report, const std::string& key) {
    const std::string list = report_value(report, key);
    unsigned long long count = 0;
    for (std::size_t at = list.find("\"0x"); at != std::string::npos; at = list.find("\"0x", at + 1)) ++count;
    return count;
}

PanelResult run_on(const ChipCase& c, const TempDir& dir, const std::vector<std::string>& program) {
    return run_panel({"--chip=" + std::string(c.chip), "--ball-options=0", "--flash=" + dir.file("flash.bin")},
                     program, {.input = "", .directory = dir.path()});
}

void prepare(const ChipCase& c, const TempDir& dir) {
    sample::FlashSpec flash;
    flash.flash_size = c.size;
    flash.bios = sample::to_bytes(bios("1.06"));
    write_file(dir.file("flash.bin"), sample::to_string(sample::make_flash_image(flash)));
    sample::HeaderSpec header;
    header.version = 107;
    write_file(dir.file("0020#0.bio"),
               sample::to_string(sample::make_bios_file(sample::to_bytes(bios("1.07")), header)));
}

TEST(SimTiming, AnUpdateCostsItsErasesAndProgramsAtTheDataSheetTimes) {
    for (const ChipCase& c : CHIPS) {
        TempDir dir;
        prepare(c, dir);
        const PanelResult r = run_on(c, dir, {"u", "bios"});
        ASSERT_EQ(r.exit_code, 0) << c.chip << "\n" << r.err;
        const unsigned long long erases = entries(r.report, "erased_blocks") + entries(r.report, "erased_sectors");
        const unsigned long long programmed = number(r.report, "programmed_bytes");
        EXPECT_GT(erases, 0u) << c.chip;
        EXPECT_GT(programmed, 0u) << c.chip;
        EXPECT_EQ(number(r.report, "chip_busy_us"), erases * ERASE_US + programmed * c.byte_program_us) << c.chip;
        // Every program is its command cycles and its data cycle; the verify reads the region back.
        EXPECT_GE(number(r.report, "bus_writes"), programmed * c.writes_per_program) << c.chip;
        EXPECT_GE(number(r.report, "bus_reads"), 0x40000u) << c.chip;
    }
}

TEST(SimTiming, ReadingRunsCostBusCyclesButNoChipTime) {
    for (const ChipCase& c : CHIPS) {
        for (const std::vector<std::string>& program :
             {std::vector<std::string>{"i", "bios"}, std::vector<std::string>{"v", "bios"}}) {
            const std::string name = std::string(c.chip) + " " + program[0];
            TempDir dir;
            prepare(c, dir);
            const PanelResult r = run_on(c, dir, program);
            EXPECT_EQ(number(r.report, "chip_busy_us"), 0u) << name;
            EXPECT_EQ(number(r.report, "programmed_bytes"), 0u) << name;
            EXPECT_GT(number(r.report, "bus_reads"), 0u) << name;
        }
    }
}

// A write-locked region refuses every program and erase (the program is made to fail by
// the lock-down of a block it cannot unlock): nothing is carried out, nothing is counted.
TEST(SimTiming, ALockedDownRegionCostsNoChipTime) {
    const ChipCase& c = CHIPS[0];
    TempDir dir;
    prepare(c, dir);
    const PanelResult r =
        run_panel({"--flash=" + dir.file("flash.bin"), "--lock-at=1c0000:03"}, {"u", "bios"},
                  {.input = "", .directory = dir.path()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(number(r.report, "programmed_bytes"), 0u);
    EXPECT_EQ(report_value(r.report, "erased_blocks"), "[]");
    EXPECT_EQ(number(r.report, "chip_busy_us"), 0u);
}

}  // namespace
}  // namespace vortane::testing
