// End to end on the simulated panel, for each chip and both update paths: an update erases and
// programs only what changes (checked against a byte-wise model of the chip), keeps the bytes
// around a part range, prints exactly what a whole rewrite prints, and relocks after a failure
// in the middle. The chip time of the report meets the targets of the differential update.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/differential_work.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

constexpr std::size_t BIOS_SIZE = 0x40000;
constexpr std::uint64_t ERASE_US = 18000;

struct ChipCase {
    const char* name;
    const Chip* record;
    std::vector<std::string> options;
    std::uint64_t program_us;
};

const ChipCase CHIPS[] = {
    {"sst49lf016c", &SST49LF016C, {}, 7},
    {"sst49lf080a", &SST49LF080A, {"--ball-options=0"}, 14},
    {"sst49lf004b", &SST49LF004B, {}, 14},
};

std::string text(const Bytes& bytes) { return sample::to_string(bytes); }

Bytes inverted(Bytes bytes) {
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    return bytes;
}

Bytes changed_at(Bytes bytes, std::initializer_list<std::size_t> positions) {
    for (const std::size_t at : positions) bytes[at] ^= 0x5A;
    return bytes;
}

std::string flash_with(const ChipCase& chip, const Bytes& bios) {
    sample::FlashSpec fields;
    fields.flash_size = static_cast<std::size_t>(chip.record->size);
    fields.bios = bios;
    fields.logo = sample::make_logo();
    return text(sample::make_flash_image(fields));
}

struct ChipRun {
    PanelResult result;
    std::string before;
    std::string after;
};

// One run of the program on the simulated chip with the flash and the file named data.bin.
ChipRun run_on(const ChipCase& chip, const std::string& flash, const std::string& file, bool streamed,
           std::vector<std::string> arguments, const std::vector<std::string>& extra = {}) {
    TempDir dir;
    write_file(dir.file("flash.bin"), flash);
    write_file(dir.file("data.bin"), file);
    std::vector<std::string> sim = chip.options;
    sim.push_back("--chip=" + std::string(chip.name));
    sim.push_back("--flash=" + dir.file("flash.bin"));
    sim.push_back("--locks=00");
    if (streamed) sim.push_back("--no-file-buffer");
    sim.insert(sim.end(), extra.begin(), extra.end());
    arguments.push_back("data.bin");
    ChipRun run{run_panel(sim, arguments, {.input = "", .directory = dir.path()}), flash, {}};
    run.after = read_file(dir.file("flash.bin"));
    return run;
}

std::string bios_file(const Bytes& bios) {
    sample::HeaderSpec header;
    return text(sample::make_bios_file(bios, header));
}

// The non-0xFF bytes of [from, from + size) of the bytes.
std::uint64_t non_erased(const std::string& bytes, std::size_t from, std::size_t size) {
    std::uint64_t count = 0;
    for (std::size_t i = from; i < from + size; ++i) count += static_cast<std::uint8_t>(bytes[i]) != 0xFF ? 1 : 0;
    return count;
}

void expect_work(const ChipCase& chip, const ChipRun& run, const std::string& name) {
    const DifferentialWork work = differential_work(*chip.record, run.before, run.after);
    EXPECT_EQ(report_value(run.result.report, "erased_blocks"), work.erased_blocks) << name;
    EXPECT_EQ(report_value(run.result.report, "erased_sectors"), work.erased_sectors) << name;
    EXPECT_EQ(report_value(run.result.report, "programmed_bytes"), std::to_string(work.programmed_bytes)) << name;
    EXPECT_EQ(report_value(run.result.report, "chip_busy_us"), std::to_string(work.chip_busy_us)) << name;
    EXPECT_EQ(report_value(run.result.report, "faults"), NO_FAULTS) << name;
}

// The output from the unlock on (the compare before it stops at the first difference).
std::string after_compare(const std::string& out) {
    const std::size_t compare = out.find("\nCompare ");
    const std::size_t end = compare == std::string::npos ? std::string::npos : out.find("OK  \n", compare);
    return end == std::string::npos ? "(no compare step) " + out : out.substr(end + 5);
}

// Every lock register of a block at or above `from` reads 0x01.
bool locked_from(const std::string& locks, std::size_t from) {
    for (std::size_t at = locks.find("\"0x"); at != std::string::npos; at = locks.find("\"0x", at + 1)) {
        const std::size_t offset = std::stoul(locks.substr(at + 1, 8), nullptr, 16);
        const std::size_t value = locks.find("\"0x", at + 1);
        if (value == std::string::npos) return false;
        if (offset >= from && locks.compare(value, 6, "\"0x01\"") != 0) return false;
        at = value;
    }
    return true;
}

class DifferentialUpdate : public ::testing::TestWithParam<bool> {};

TEST_P(DifferentialUpdate, BiosUpdatesTouchOnlyWhatChangesAndPrintWhatAWholeRewritePrints) {
    const bool streamed = GetParam();
    const Bytes bios = sample::make_bios();
    struct Case {
        const char* name;
        Bytes in_flash;
        bool same_output_as_whole_rewrite;
    };
    const Case cases[] = {
        {"one byte differs", changed_at(bios, {0x20123}), true},
        {"bytes differ in three blocks", changed_at(bios, {0x00040, 0x10FFF, 0x11000, 0x3FFF0}), true},
        {"every byte differs", inverted(bios), true},
    };
    for (const ChipCase& chip : CHIPS) {
        const ChipRun whole = run_on(chip, flash_with(chip, inverted(bios)), bios_file(bios), streamed, {"u", "bios"});
        for (const Case& c : cases) {
            const std::string name = std::string(chip.name) + ", " + c.name + (streamed ? ", streamed" : ", buffered");
            const ChipRun run = run_on(chip, flash_with(chip, c.in_flash), bios_file(bios), streamed, {"u", "bios"});
            EXPECT_EQ(run.result.exit_code, 0) << name << "\n" << run.result.err;
            EXPECT_EQ(run.result.err, "") << name;
            EXPECT_TRUE(run.after == flash_with(chip, bios)) << name;
            EXPECT_EQ(after_compare(run.result.out), after_compare(whole.result.out))
                << name << ": the lines and figures of a whole rewrite";
            expect_work(chip, run, name);
        }
    }
}

// The targets: one byte differs, at most 1.2 times a sector erase and its non-0xFF bytes; every
// byte differs, at most 1.05 times the region's block erases and its non-0xFF bytes; the same
// data, nothing.
TEST_P(DifferentialUpdate, ChipTimeMeetsTheTargets) {
    const bool streamed = GetParam();
    const Bytes bios = sample::make_bios();
    for (const ChipCase& chip : CHIPS) {
        const std::string name = std::string(chip.name) + (streamed ? ", streamed" : ", buffered");
        const std::size_t region = static_cast<std::size_t>(chip.record->size) - BIOS_SIZE;
        const std::string target = flash_with(chip, bios);

        const ChipRun one = run_on(chip, flash_with(chip, changed_at(bios, {0x20123})), bios_file(bios), streamed, {"u", "bios"});
        const double sector = static_cast<double>(ERASE_US + non_erased(target, region + 0x20000, 0x1000) * chip.program_us);
        EXPECT_LE(std::stod(report_value(one.result.report, "chip_busy_us")), 1.2 * sector) << name;

        const ChipRun every = run_on(chip, flash_with(chip, inverted(bios)), bios_file(bios), streamed, {"u", "bios"});
        std::uint64_t blocks = 0;
        for (const BlockRun& run : chip.record->blocks) {
            for (std::int32_t at = raw(run.start); at < raw(run.end); at += run.block_size) {
                if (static_cast<std::size_t>(at) >= region) ++blocks;
            }
        }
        const double whole = static_cast<double>(blocks * ERASE_US + non_erased(target, region, BIOS_SIZE) * chip.program_us);
        EXPECT_LE(std::stod(report_value(every.result.report, "chip_busy_us")), 1.05 * whole) << name;

        const ChipRun same = run_on(chip, target, bios_file(bios), streamed, {"u", "bios"});
        EXPECT_EQ(report_value(same.result.report, "chip_busy_us"), "0") << name;
        EXPECT_EQ(report_value(same.result.report, "erased_blocks"), "[]") << name;
        EXPECT_EQ(report_value(same.result.report, "erased_sectors"), "[]") << name;
        EXPECT_EQ(report_value(same.result.report, "programmed_bytes"), "0") << name;
    }
}

// A one-byte part at the last 4 KB of the chip, in the block that holds the reset vector: the
// other bytes of that sector and block keep their values.
TEST_P(DifferentialUpdate, APartRangeKeepsTheBytesAroundIt) {
    const bool streamed = GetParam();
    for (const ChipCase& chip : CHIPS) {
        const std::string name = std::string(chip.name) + (streamed ? ", streamed" : ", buffered");
        const std::string flash = flash_with(chip, sample::make_bios());
        const std::size_t at = static_cast<std::size_t>(chip.record->size) - 0x1000;
        char offset[16];
        std::snprintf(offset, sizeof offset, "-o=%zx", at);
        const std::string data(1, static_cast<char>(flash[at] ^ 0x12));
        const ChipRun run = run_on(chip, flash, data, streamed, {SERVICE_WORD, "u", "part", offset});
        EXPECT_EQ(run.result.exit_code, 0) << name << "\n" << run.result.err;
        std::string expected = flash;
        expected[at] = data[0];
        EXPECT_TRUE(run.after == expected) << name << ": the bytes around the range kept, the reset vector included";
        expect_work(chip, run, name);
    }
}

// A program failure in the second of three changed blocks: the erases of all three came first
// (two sectors each, or the block, whichever is cheaper); what comes before the failing byte
// holds the new BIOS, the erased bytes after it stay erased, the rest keeps its bytes; the error
// is the write step's, and the region is locked again.
TEST_P(DifferentialUpdate, AFailureInTheMiddleRelocksAndReportsAsBefore) {
    const bool streamed = GetParam();
    const Bytes bios = sample::make_bios();
    const Bytes in_flash = changed_at(bios, {0x00100, 0x01100, 0x10100, 0x11100, 0x20100, 0x21100});
    for (const ChipCase& chip : CHIPS) {
        const std::string name = std::string(chip.name) + (streamed ? ", streamed" : ", buffered");
        const std::size_t region = static_cast<std::size_t>(chip.record->size) - BIOS_SIZE;
        const std::size_t failing = region + 0x11100;
        char fault[32];
        std::snprintf(fault, sizeof fault, "--fail-program=%zx", failing);
        const ChipRun run = run_on(chip, flash_with(chip, in_flash), bios_file(bios), streamed, {"u", "bios"}, {fault});
        char message[64];
        std::snprintf(message, sizeof message, "\nERROR: can't write Flash offset %zxh\n", region + 0x10000);
        // A chip that fails a program sets EIO, whichever way it reports the failure.
        EXPECT_EQ(run.result.err, message + std::string("Input/output error\n")) << name;
        EXPECT_EQ(run.result.exit_code, 7) << name;
        if (chip.record->locks != LockKind::None) {
            EXPECT_NE(run.result.out.rfind("Locking 262144 bytes: "), std::string::npos) << name;
            const std::string locks = report_value(run.result.report, "locks");
            EXPECT_TRUE(locked_from(locks, region)) << name << ": " << locks;
        }
        EXPECT_EQ(report_value(run.result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}") << name;

        std::string expected = flash_with(chip, bios);
        const DifferentialWork work = differential_work(*chip.record, flash_with(chip, in_flash), expected);
        ASSERT_EQ(work.erased.size(), 6U) << name << ": two sectors in each changed block";
        for (const ErasedSpan& span : work.erased) {
            const std::size_t end = span.start + span.size;
            const std::size_t from = std::max<std::size_t>(span.start, failing);
            if (from < end) expected.replace(from, end - from, std::string(end - from, '\xFF'));
        }
        std::string after = run.after;
        after[failing] = expected[failing];  // the failing byte may hold part of its bits
        EXPECT_TRUE(after == expected) << name;
    }
}

// One changed byte in each of three blocks: three sector erases. The second fails: the first
// sector is left erased, the second and third as they were; the error is the erase's, with
// the sector's offset, and the region is locked again.
TEST_P(DifferentialUpdate, ASectorEraseFailureRelocksAndReportsAsBefore) {
    const bool streamed = GetParam();
    const Bytes bios = sample::make_bios();
    const Bytes in_flash = changed_at(bios, {0x01100, 0x12100, 0x23100});
    for (const ChipCase& chip : CHIPS) {
        const std::string name = std::string(chip.name) + (streamed ? ", streamed" : ", buffered");
        const std::size_t region = static_cast<std::size_t>(chip.record->size) - BIOS_SIZE;
        char fault[32];
        std::snprintf(fault, sizeof fault, "--fail-erase=%zx", region + 0x12000);
        const ChipRun run = run_on(chip, flash_with(chip, in_flash), bios_file(bios), streamed, {"u", "bios"}, {fault});
        char message[64];
        std::snprintf(message, sizeof message, "\nERROR: can't erase Flash sector at offset %zxh\n", region + 0x12000);
        EXPECT_EQ(run.result.err, message + std::string("Input/output error\n")) << name;
        EXPECT_EQ(run.result.exit_code, 7) << name;
        EXPECT_EQ(report_value(run.result.report, "erased_sectors"), "[\"0x" + [&] {
            char at[16];
            std::snprintf(at, sizeof at, "%06zx", region + 0x1000);
            return std::string(at);
        }() + "\"]") << name;
        if (chip.record->locks != LockKind::None) {
            EXPECT_TRUE(locked_from(report_value(run.result.report, "locks"), region)) << name;
        }
        EXPECT_EQ(report_value(run.result.report, "gpio20"), "{\"output_enable\": true, \"value\": false}") << name;
        std::string expected = run.before;
        expected.replace(region + 0x1000, 0x1000, std::string(0x1000, '\xFF'));
        EXPECT_TRUE(run.after == expected) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, DifferentialUpdate, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) { return path.param ? "Streamed" : "Buffered"; });

}  // namespace
}  // namespace vortane::testing
