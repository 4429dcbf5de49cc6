// End to end on the simulated panel: a program or erase failure at the first, a middle and the
// last block of the BIOS region, for each chip. After each the region is locked again (the
// panel starts with every block unlocked, so the relock shows), GPIO20 is low, the ROM write
// protection is on, the exit code and message are the specified ones, and the flash holds what
// the steps before the failure left: nothing else is lost.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

constexpr std::uint32_t BIOS_SIZE = 0x40000;
constexpr std::uint32_t CHUNK = 8192;
constexpr std::uint64_t ROM_WRITE_PROTECT = 1ULL << 58;

struct Chip {
    const char* name;
    std::uint32_t size;
    std::vector<std::string> options;
    bool status_register;  // a failure sets the status error bit; else a time-out (EIO either way)
    bool lock_registers;
    std::vector<std::uint32_t> region_blocks;  // erase blocks of the BIOS region
};

const Chip CHIPS[] = {
    {"sst49lf016c", 0x200000, {}, true, true, {0x1C0000, 0x1D0000, 0x1E0000, 0x1F0000, 0x1F8000, 0x1FA000, 0x1FC000}},
    {"sst49lf080a", 0x100000, {"--ball-options=0"}, false, false, {0xC0000, 0xD0000, 0xE0000, 0xF0000}},
    {"sst49lf004b", 0x80000, {}, false, true, {0x40000, 0x50000, 0x60000, 0x70000}},
};

enum class Step { Program, Erase };
enum class Where { First, Middle, Last };

struct FaultCase {
    const Chip* chip;
    Step step;
    Where where;
    bool streamed;  // the update without a file buffer
};

std::string case_name(const ::testing::TestParamInfo<FaultCase>& info) {
    const FaultCase& c = info.param;
    static const char* const WHERE[] = {"first", "middle", "last"};
    return std::string(c.chip->name) + (c.step == Step::Program ? "_program_" : "_erase_") +
           WHERE[static_cast<int>(c.where)] + (c.streamed ? "_block_streamed" : "_block");
}

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.chip->name << (c.step == Step::Program ? " program" : " erase") << " failure";
}

std::vector<FaultCase> all_cases() {
    std::vector<FaultCase> cases;
    for (const Chip& chip : CHIPS) {
        for (Step step : {Step::Program, Step::Erase}) {
            for (Where where : {Where::First, Where::Middle, Where::Last}) cases.push_back({&chip, step, where, false});
        }
        cases.push_back({&chip, Step::Program, Where::Middle, true});
    }
    return cases;
}

Bytes bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

// The "key": "value" pairs of a one-line JSON object of the report.
std::map<std::string, std::string> object_pairs(const std::string& object) {
    std::map<std::string, std::string> pairs;
    std::vector<std::string> strings;
    for (std::size_t at = object.find('"'); at != std::string::npos; at = object.find('"', at + 1)) {
        const std::size_t end = object.find('"', at + 1);
        if (end == std::string::npos) break;
        strings.push_back(object.substr(at + 1, end - at - 1));
        at = end;
    }
    for (std::size_t i = 0; i + 1 < strings.size(); i += 2) pairs[strings[i]] = strings[i + 1];
    return pairs;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

class PanelFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PanelFault, RegionRelockedAndNothingElseLost) {
    const FaultCase& c = GetParam();
    const Chip& chip = *c.chip;
    const std::uint32_t region = chip.size - BIOS_SIZE;
    const std::vector<std::uint32_t>& blocks = chip.region_blocks;
    const std::size_t index = c.where == Where::First ? 0 : c.where == Where::Middle ? blocks.size() / 2 : blocks.size() - 1;
    const std::uint32_t region_end = region + BIOS_SIZE;
    const std::uint32_t block = blocks[index];
    const std::uint32_t block_end = index + 1 < blocks.size() ? blocks[index + 1] : region_end;
    // Program: a byte early in the first block, one past the middle of the middle block, the
    // region's very last byte.
    const std::uint32_t failing_byte = c.where == Where::First    ? block + 0x123
                                       : c.where == Where::Middle ? block + (block_end - block) / 2 + 1
                                                                  : region_end - 1;

    // Every byte of the old region differs from the new BIOS (each is the new one inverted), so
    // the update erases and programs every unit of the region and meets the planted failure.
    const Bytes new_bios = bios("1.07");
    Bytes inverted = new_bios;
    for (auto& byte : inverted) byte = static_cast<std::uint8_t>(~byte);
    sample::FlashSpec flash_spec;
    flash_spec.flash_size = chip.size;
    flash_spec.bios = inverted;
    flash_spec.logo = sample::make_logo();
    const std::string old_flash = sample::to_string(sample::make_flash_image(flash_spec));
    sample::HeaderSpec header;
    header.version = 107;

    TempDir dir;
    write_file(dir.file("flash.bin"), old_flash);
    write_file(dir.file("0020#0.bio"), sample::to_string(sample::make_bios_file(new_bios, header)));
    std::vector<std::string> sim = chip.options;
    sim.push_back("--chip=" + std::string(chip.name));
    sim.push_back("--flash=" + dir.file("flash.bin"));
    sim.push_back("--locks=00");
    sim.push_back(c.step == Step::Program ? "--fail-program=" + hex(failing_byte) : "--fail-erase=" + hex(block));
    if (c.streamed) sim.push_back("--no-file-buffer");
    const PanelResult result = run_panel(sim, {"u", "bios"}, {.input = "", .directory = dir.path()});

    // The specified message and exit code.
    const std::string system_text = "Input/output error\n";
    const std::string expected_err =
        c.step == Step::Program
            ? "\nERROR: can't write Flash offset " + hex(region + (failing_byte - region) / CHUNK * CHUNK) + "h\n" + system_text
            : "\nERROR: can't erase Flash block at offset " + hex(block) + "h\n" + system_text;
    EXPECT_EQ(visible(result.err), visible(expected_err));
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_NE(result.out.find(c.step == Step::Program ? "\nWrite 262144 bytes: " : "\nErase 262144 bytes: "),
              std::string::npos)
        << visible(result.out);
    if (chip.lock_registers) {
        const std::size_t locking = result.out.rfind("Locking 262144 bytes: ");
        ASSERT_NE(locking, std::string::npos) << visible(result.out);
        EXPECT_EQ(result.out.substr(result.out.size() - 5), "OK  \n");
    }

    // The region locked again, the rest as it was; GPIO20 low; ROM write protection on.
    for (const auto& [offset_text, value] : object_pairs(report_value(result.report, "locks"))) {
        const auto offset = static_cast<std::uint32_t>(std::strtoul(offset_text.c_str(), nullptr, 16));
        const bool in_region = offset >= region && offset < region_end;
        EXPECT_EQ(value, in_region ? "0x01" : "0x00") << "lock register of the block at " << offset_text;
    }
    if (!chip.lock_registers) {
        EXPECT_EQ(report_value(result.report, "locks"), "{}");
    }
    EXPECT_EQ(report_value(result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
    const std::string rom_config = object_pairs(report_value(result.report, "msr"))["0x00001808"];
    EXPECT_NE(std::strtoull(rom_config.c_str(), nullptr, 16) & ROM_WRITE_PROTECT, 0U) << rom_config;
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);

    // The flash: outside the region untouched; inside what the steps before the failure left.
    std::string expected = old_flash;
    const std::string new_text = sample::to_string(new_bios);
    if (c.step == Step::Program) {
        // Erased whole, programmed up to the failing byte.
        expected.replace(region, BIOS_SIZE, std::string(BIOS_SIZE, '\xFF'));
        expected.replace(region, failing_byte - region, new_text.substr(0, failing_byte - region));
    } else {
        // The blocks before the failing one erased; it and the rest keep the old BIOS.
        expected.replace(region, block - region, std::string(block - region, '\xFF'));
    }
    const std::string flash = read_file(dir.file("flash.bin"));
    ASSERT_EQ(flash.size(), expected.size());
    if (c.step == Step::Program) {
        // The failing byte itself may be left erased or hold part of its bits.
        expected[failing_byte] = flash[failing_byte];
    }
    for (std::size_t i = 0; i < flash.size(); ++i) {
        if (flash[i] != expected[i]) {
            ADD_FAILURE() << "first difference at flash offset " << std::hex << i;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChip, PanelFault, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace vortane::testing

namespace vortane::testing {
namespace {

// A panel with the sample firmware, in a directory of its own.
class PanelFileFault : public ::testing::Test {
protected:
    void SetUp() override {
        sample::FlashSpec fields;
        fields.bios = bios("1.06");
        fields.logo = sample::make_logo();
        fields.qx = sample::make_qx();
        flash_ = sample::to_string(sample::make_flash_image(fields));
        write_file(dir_.file("flash.bin"), flash_);
    }
    std::vector<std::string> panel(std::vector<std::string> options) const {
        options.push_back("--flash=" + dir_.file("flash.bin"));
        options.push_back("--locks=00");
        return options;
    }
    TempDir dir_;
    std::string flash_;
};

// The update's two paths, with and without the file buffer, end alike on a file that ends
// too early, before anything is unlocked.
TEST_F(PanelFileFault, BothUpdatePathsRefuseAFileThatEndsInsideASection) {
    std::string logo = sample::to_string(sample::make_logo());
    logo.resize(0x2000);  // its length field says 0x4000
    sample::QxSpec qx_spec;
    std::string qx = sample::to_string(sample::make_qx(qx_spec));
    qx.resize(qx_spec.code16.size + qx_spec.code32.size / 2);
    write_file(dir_.file("logo.bin"), logo);
    write_file(dir_.file("qx.bin"), qx);
    for (const char* type : {"logo", "qx"}) {
        for (const bool streamed : {false, true}) {
            const std::string name = std::string(type) + (streamed ? ", streamed" : ", buffered");
            std::vector<std::string> options = panel({});
            if (streamed) options.push_back("--no-file-buffer");
            const PanelResult r = run_panel(options, {"u", type, std::string(type) + ".bin"},
                                            {.input = "", .directory = dir_.path()});
            EXPECT_EQ(visible(r.err), visible("\nERROR: cant read file\n")) << name;
            EXPECT_EQ(r.exit_code, 5) << name;
            EXPECT_EQ(r.out.find("Unlocking"), std::string::npos) << name;
            EXPECT_EQ(report_value(r.report, "erased_blocks"), "[]") << name;
            EXPECT_EQ(report_value(r.report, "programmed_bytes"), "0") << name;
            EXPECT_EQ(report_value(r.report, "faults"), NO_FAULTS) << name;
            EXPECT_TRUE(read_file(dir_.file("flash.bin")) == flash_) << name;
        }
    }
}

// The streamed update reads its private copy of the file for the write: a file cut meanwhile
// changes nothing, the region holds the new BIOS and is locked again.
TEST_F(PanelFileFault, AFileThatShrinksDuringTheStreamedWriteIsWrittenWholeAndTheRegionLocked) {
    const std::string new_bios = sample::to_string(bios("1.07"));
    sample::HeaderSpec header;
    header.version = 107;
    const std::string file = sample::to_string(sample::make_bios_file(sample::to_bytes(new_bios), header));
    const off_t header_length = static_cast<off_t>(file.size() - new_bios.size());
    write_file(dir_.file("0020#0.bio"), file);
    // The flash holds the new BIOS with every byte inverted, so the write programs every chunk
    // and the cut meets it in the middle of the region.
    std::string inverted = new_bios;
    for (char& byte : inverted) byte = static_cast<char>(~byte);
    flash_.replace(0x1C0000, BIOS_SIZE, inverted);
    write_file(dir_.file("flash.bin"), flash_);

    std::vector<std::string> arguments = panel({"--no-file-buffer", "--report=" + dir_.file("report.json")});
    arguments.insert(arguments.end(), {"--", "u", "bios"});
    Session run(SIM_PROGRAM, arguments, dir_.path());
    ASSERT_TRUE(run.wait_for("Write 262144 bytes: ")) << visible(run.out());
    run.hold_output();
    ASSERT_EQ(truncate(dir_.file("0020#0.bio").c_str(), header_length + 0x8000), 0);
    const RunResult r = run.finish();
    EXPECT_EQ(visible(r.err), "");
    EXPECT_EQ(r.exit_code, 0);
    const std::size_t locking = r.out.rfind("Locking 262144 bytes: ");
    ASSERT_NE(locking, std::string::npos) << visible(r.out);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "OK  \n");

    const std::string report = read_file(dir_.file("report.json"));
    for (const auto& [offset_text, value] : object_pairs(report_value(report, "locks"))) {
        const bool in_region = std::strtoul(offset_text.c_str(), nullptr, 16) >= 0x1C0000;
        EXPECT_EQ(value, in_region ? "0x01" : "0x00") << offset_text;
    }
    EXPECT_EQ(report_value(report, "gpio20"), "{\"output_enable\": true, \"value\": false}");
    EXPECT_NE(report_value(report, "msr").find("\"0x00001808\": \"0x04"), std::string::npos);
    EXPECT_EQ(report_value(report, "faults"), NO_FAULTS);

    // The region holds the new BIOS; outside the region nothing changed.
    const std::string flash = read_file(dir_.file("flash.bin"));
    ASSERT_EQ(flash.size(), flash_.size());
    EXPECT_TRUE(flash.compare(0, 0x1C0000, flash_, 0, 0x1C0000) == 0);
    EXPECT_TRUE(flash.compare(0x1C0000, BIOS_SIZE, new_bios) == 0);
}

}  // namespace
}  // namespace vortane::testing
