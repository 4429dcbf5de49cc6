// End to end on the simulated panel, on each chip and both update paths: an update spends the
// least chip time that turns the flash as found into the flash as left (worked out from the two
// by the chip's record, support/differential_work.h): the erases, programmed bytes and busy
// time of the report are those of the cheapest way, for a table of updates from one byte to
// every byte, into erased flash and with the same data. Counts, not timings: the busy time is
// the chip's typical times added up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "flash/status_register_protocol.h"
#include "sample_firmware.h"
#include "support/differential_work.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

struct ChipCase {
    const char* name;
    const Chip* record;
    std::vector<std::string> options;
};

const ChipCase CHIPS[] = {
    {"sst49lf016c", &SST49LF016C, {}},
    {"sst49lf080a", &SST49LF080A, {"--ball-options=0"}},
    {"sst49lf004b", &SST49LF004B, {}},
};

std::string text(const Bytes& bytes) { return sample::to_string(bytes); }

Bytes changed_at(Bytes bytes, std::initializer_list<std::size_t> positions) {
    for (const std::size_t at : positions) bytes[at] ^= 0x5A;
    return bytes;
}

Bytes inverted(Bytes bytes) {
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    return bytes;
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

sample::LogoSpec other_logo() {
    sample::LogoSpec logo;
    logo.name = "Other Logo";
    logo.total_size = 0x9000;
    return logo;
}

// A Quorix image whose 32-bit section is another build: the same size, other bytes.
sample::QxSpec other_qx() {
    sample::QxSpec qx;
    qx.code32.version = 6;
    return qx;
}

struct Flash {
    Bytes bios = sample::make_bios();
    Bytes logo = sample::make_logo();
    bool qx = false;
};

std::string flash_image(const ChipCase& chip, const Flash& contents) {
    sample::FlashSpec fields;
    fields.flash_size = static_cast<std::size_t>(chip.record->size);
    fields.bios = contents.bios;
    fields.logo = contents.logo;
    if (contents.qx) fields.qx = sample::make_qx();
    return text(sample::make_flash_image(fields));
}

struct Case {
    const char* name;
    Flash before;
    std::string file;  // data.bin
    std::string data;  // its data part: what goes to the flash
    std::vector<std::string> arguments;
    std::size_t offset;  // where the file's data goes, and its region, on the chip
    std::size_t region;
    bool quorix = false;  // on the 2 MB chip only
};

std::string hex(std::size_t value) {
    char text_[16];
    std::snprintf(text_, sizeof text_, "%zx", value);
    return text_;
}

std::vector<Case> cases(const ChipCase& chip) {
    const auto size = static_cast<std::size_t>(chip.record->size);
    const Bytes bios = sample::make_bios();
    const std::string bios_file = text(sample::make_bios_file(bios));
    const std::string bios_data = text(bios);
    const std::string logo = text(sample::make_logo(other_logo()));
    const std::string qx = text(sample::make_qx(other_qx()));
    const std::string part = text(pattern(0x20000, 3));
    const std::size_t bios_at = sample::bios_offset(size);
    const std::size_t logo_at = sample::logo_offset(size);
    Flash erased_part;
    const std::size_t part_at = 0x20000;  // erased on every chip, below the logo's end or the BIOS
    return {
        {"one byte", {changed_at(bios, {0x20123})}, bios_file, bios_data, {"u", "bios"}, bios_at, 0x40000},
        {"one sector", {changed_at(bios, {0x21000, 0x21800, 0x21FFF})}, bios_file, bios_data, {"u", "bios"}, bios_at,
         0x40000},
        {"a logo", {}, logo, logo, {"u", "logo"}, logo_at, 0x30000},
        {"a Quorix section", {.qx = true}, qx, qx, {"u", "qx"}, 0, 0x180000, true},
        {"every byte", {inverted(bios)}, bios_file, bios_data, {"u", "bios"}, bios_at, 0x40000},
        {"a part into erased flash", erased_part, part, part, {SERVICE_WORD, "u", "part", "-o=" + hex(part_at)}, part_at,
         0x20000},
        {"the same data", {}, bios_file, bios_data, {"u", "bios"}, bios_at, 0x40000},
    };
}

struct CaseRun {
    PanelResult result;
    std::string before;
    std::string after;
};

CaseRun run_case(const ChipCase& chip, const Case& c, bool streamed) {
    TempDir dir;
    CaseRun run{{}, flash_image(chip, c.before), {}};
    write_file(dir.file("flash.bin"), run.before);
    write_file(dir.file("data.bin"), c.file);
    std::vector<std::string> sim = chip.options;
    sim.push_back("--chip=" + std::string(chip.name));
    sim.push_back("--flash=" + dir.file("flash.bin"));
    if (streamed) sim.push_back("--no-file-buffer");
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("data.bin");
    run.result = run_panel(sim, arguments, {.input = "", .directory = dir.path()});
    run.after = read_file(dir.file("flash.bin"));
    return run;
}

class ChipMinimum : public ::testing::TestWithParam<bool> {};

TEST_P(ChipMinimum, EveryUpdateSpendsTheLeastChipTime) {
    const bool streamed = GetParam();
    for (const ChipCase& chip : CHIPS) {
        for (const Case& c : cases(chip)) {
            if (c.quorix && chip.record->size != 0x200000) continue;
            const std::string name = std::string(chip.name) + ", " + c.name + (streamed ? ", streamed" : ", buffered");
            const CaseRun run = run_case(chip, c, streamed);
            const PanelResult& result = run.result;
            const std::string& before = run.before;
            const std::string& after = run.after;
            EXPECT_EQ(result.exit_code, 0) << name << "\n" << result.out << result.err;

            // The data, then erased bytes to the region's end; the rest as it was.
            std::string expected = before;
            expected.replace(c.offset, c.region, std::string(c.region, '\xFF'));
            expected.replace(c.offset, c.data.size(), c.data);
            EXPECT_TRUE(after == expected) << name;

            const DifferentialWork least = differential_work(*chip.record, before, after);
            EXPECT_EQ(report_value(result.report, "erased_blocks"), least.erased_blocks) << name;
            EXPECT_EQ(report_value(result.report, "erased_sectors"), least.erased_sectors) << name;
            EXPECT_EQ(report_value(result.report, "programmed_bytes"), std::to_string(least.programmed_bytes)) << name;
            EXPECT_EQ(report_value(result.report, "chip_busy_us"), std::to_string(least.chip_busy_us)) << name;
            EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS) << name;
        }
    }
}

// The compare reads the region once and the plan decides from what it found; the verify reads
// it once more: a BIOS update that changes one sector reads at most 2.05 times the region on
// the bus (the programs' and erases' status reads included), besides what a run with the same
// data reads apart from its compare (the identification). The toggle-bit chips show a byte's
// completion over three reads instead of two: 2.06 times there.
TEST_P(ChipMinimum, ABiosUpdateReadsTheRegionTwice) {
    const bool streamed = GetParam();
    constexpr double REGION = 0x40000;
    for (const ChipCase& chip : CHIPS) {
        const std::string name = std::string(chip.name) + (streamed ? ", streamed" : ", buffered");
        const std::vector<Case> all = cases(chip);
        const auto find = [&](const std::string& wanted) {
            return *std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.name == wanted; });
        };
        const CaseRun same = run_case(chip, find("the same data"), streamed);
        const CaseRun one = run_case(chip, find("one sector"), streamed);
        ASSERT_EQ(one.result.exit_code, 0) << name;
        const double identification = std::stod(report_value(same.result.report, "bus_reads")) - REGION;
        EXPECT_LT(identification, 64) << name;
        const double times = chip.record->protocol == &STATUS_REGISTER_PROTOCOL ? 2.05 : 2.06;
        EXPECT_LE(std::stod(report_value(one.result.report, "bus_reads")), times * REGION + identification) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ChipMinimum, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) { return path.param ? "Streamed" : "Buffered"; });

}  // namespace
}  // namespace vortane::testing
