// End to end on the simulated panel: update of BIOS, LOGO and ranges with the file buffer and
// without it (--no-file-buffer), for the same files the same text, exit code, flash and
// hardware record; the region relocked after every failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/image_fixture.h"
#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

constexpr std::size_t BIOS_AT = 0x1C0000;
constexpr std::size_t LOGO_AT = 0x190000;

std::string text(const Bytes& bytes) { return sample::to_string(bytes); }

Bytes bios_version(const std::string& version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

Bytes small_logo() {
    sample::LogoSpec fields;
    fields.total_size = 0x10000;
    fields.name = "Small Logo";
    return sample::make_logo(fields);
}

// The flash every case starts from: BIOS 1.07 and the default logo on 0xFF, and a pattern in
// the first megabyte, so that an erase or a write in the wrong place shows.
std::string start_flash() {
    sample::FlashSpec fields;
    fields.bios = sample::make_bios();
    fields.logo = sample::make_logo();
    std::string flash = text(sample::make_flash_image(fields));
    return flash.replace(0, 0x100000, pattern_bytes(0x100000, 41));
}

std::string with(std::string bytes, std::size_t at, const std::string& part) {
    return bytes.replace(at, part.size(), part);
}

const std::string STREAMED_LINES = "Not enough memory for file buffer!\nStandard buffer is used for file read.\n";

// The output without what only one of the paths prints: the load step of the buffered path,
// the two messages of the streamed one, and the progress figures (the checks of a file and of
// memory count their progress each in their own steps).
std::string common_output(std::string out) {
    std::string without_figures;
    for (std::size_t at = 0; at < out.size(); ++at) {
        const bool figure = at + 8 <= out.size() && out[at + 3] == '%' && out.compare(at + 4, 4, "\b\b\b\b") == 0;
        if (figure) {
            at += 7;
            continue;
        }
        without_figures += out[at];
    }
    out = without_figures;
    for (std::size_t at = out.find(STREAMED_LINES); at != std::string::npos; at = out.find(STREAMED_LINES)) {
        out.erase(at, STREAMED_LINES.size());
    }
    for (std::size_t at = out.find("Load "); at != std::string::npos; at = out.find("Load ")) {
        out.erase(at, out.find("OK  \n", at) + 5 - at);
    }
    return out;
}

struct PanelCase {
    const char* name;
    std::vector<std::string> sim_options;  // besides --flash and --report
    std::vector<std::string> arguments;    // the program's, the file named data.bin
    std::string data;                      // the file's bytes
    int exit_code;
    std::string flash_after;               // the flash afterwards
    bool unlocked;                         // the run unlocked (and so relocked) the region
};

struct PanelRun {
    RunResult result;
    std::string flash;
    std::string report;
};

class PanelUpdate : public ::testing::TestWithParam<PanelCase> {
protected:
    PanelRun run(bool no_file_buffer) {
        const PanelCase& c = GetParam();
        TempDir dir;
        write_file(dir.file("flash.img"), start_flash());
        write_file(dir.file("data.bin"), c.data);
        std::vector<std::string> options = {"--flash=" + dir.file("flash.img"), "--report=" + dir.file("report.json")};
        if (no_file_buffer) options.push_back("--no-file-buffer");
        options.insert(options.end(), c.sim_options.begin(), c.sim_options.end());
        RunOptions run_options;
        run_options.directory = dir.path();
        PanelRun run;
        run.result = run_sim(options, c.arguments, run_options);
        run.flash = read_file(dir.file("flash.img"));
        run.report = read_file(dir.file("report.json"));
        return run;
    }
};

TEST_P(PanelUpdate, BothPathsGiveTheSameResultAndTheRegionIsLockedAtTheEnd) {
    const PanelCase& c = GetParam();
    const PanelRun buffered = run(false);
    const PanelRun streamed = run(true);
    const std::string shown = "buffered:\n" + visible(common_output(buffered.result.out) + buffered.result.err) +
                              "streamed:\n" + visible(common_output(streamed.result.out) + streamed.result.err);

    EXPECT_EQ(buffered.result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(streamed.result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(buffered.result.out.find(STREAMED_LINES), std::string::npos) << shown;
    EXPECT_NE(streamed.result.out.find(STREAMED_LINES), std::string::npos) << shown;
    EXPECT_EQ(common_output(buffered.result.out), common_output(streamed.result.out));
    EXPECT_EQ(buffered.result.err, streamed.result.err) << shown;
    // The same hardware record: locks, protections, erased blocks, programmed bytes, faults.
    EXPECT_EQ(buffered.report, streamed.report);
    EXPECT_TRUE(buffered.flash == c.flash_after) << "buffered path left other flash contents";
    EXPECT_TRUE(streamed.flash == c.flash_after) << "streamed path left other flash contents";

    // Every block locked again, the ROM write protection and GPIO20 back as they were.
    const std::string locks = report_value(buffered.report, "locks");
    EXPECT_EQ(locks.find("\"0x00\""), std::string::npos) << locks;
    EXPECT_EQ(report_value(buffered.report, "faults"), "[]");
    // GPIO20 (write protection) is driven high only from the unlock to the relock.
    const std::string gpio20 = report_value(buffered.report, "gpio20");
    EXPECT_NE(gpio20.find("\"value\": false"), std::string::npos) << gpio20;
    const std::string msr_writes = report_value(buffered.report, "msr_writes");
    EXPECT_EQ(msr_writes.find("[\"0x00001808\"") != std::string::npos, c.unlocked) << msr_writes;
    EXPECT_EQ(report_value(buffered.report, "msr").find("\"0x00001808\": \"0x0400000000000000\""), 1u);
}

const std::string START = start_flash();
constexpr std::size_t VERSION_SECTOR = 0x1FE000;
const std::string BIOS_108 = text(bios_version("1.08"));
const std::string BIOS_108_FILE = text(sample::make_bios_file(sample::to_bytes(BIOS_108)));
const std::string SMALL_LOGO = text(small_logo());
const std::string PART_DATA = pattern_bytes(8193, 42);
const std::string QX_IMAGE = text(sample::make_qx());

std::string erased_then(std::size_t at, std::size_t region, const std::string& data) {
    return with(with(START, at, std::string(region, '\xFF')), at, data);
}

std::string bad_checksum_file() {
    std::string file = BIOS_108_FILE;
    file[file.size() - 0x100] ^= 0x01;  // in the data, after the header
    return file;
}

const PanelCase PANEL_CASES[] = {
    {"BiosChanged", {}, {"u", "bios", "data.bin"}, BIOS_108_FILE, 0, erased_then(BIOS_AT, 0x40000, BIOS_108), true},
    {"BiosUpToDate", {}, {"u", "bios", "data.bin"}, text(sample::make_bios_file(sample::make_bios())), 0, START, false},
    {"BiosWithABadChecksum", {}, {"u", "bios", "data.bin"}, bad_checksum_file(), 6, START, false},
    // The logo's region is 30000h; only its 10000h bytes are written, the rest stays erased.
    {"LogoShorterThanItsRegion", {}, {"u", "logo", "data.bin"}, SMALL_LOGO, 0,
     erased_then(LOGO_AT, 0x30000, SMALL_LOGO), true},
    // The Quorix region is the first 1.5 MB; the image is far shorter.
    {"QxShorterThanItsRegion", {}, {"u", "qx", "data.bin"}, QX_IMAGE, 0, erased_then(0, 0x180000, QX_IMAGE), true},
    // The bytes of the block around the range keep their values.
    {"PartOf8193Bytes", {}, {SERVICE_WORD, "u", "part", "-o=10000", "data.bin"}, PART_DATA, 0,
     with(START, 0x10000, PART_DATA), true},
    // Failures after the unlock: the region is locked again and the run ends with the step's code.
    // 1.07 and 1.08 differ in the version digit at 1FE02D: only its sector is erased and
    // programmed, and the failure there is met.
    {"ProgramFails", {"--fail-program=1fe02d"}, {"u", "bios", "data.bin"}, BIOS_108_FILE, 7,
     erased_then(VERSION_SECTOR, 0x1000, BIOS_108.substr(VERSION_SECTOR - BIOS_AT, 0x2D)), true},
    {"EraseFails", {"--fail-erase=1fe000"}, {"u", "bios", "data.bin"}, BIOS_108_FILE, 7, START, true},
};

std::string case_name(const ::testing::TestParamInfo<PanelCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Sst49lf016c, PanelUpdate, ::testing::ValuesIn(PANEL_CASES), case_name);

}  // namespace
}  // namespace vortane::testing
