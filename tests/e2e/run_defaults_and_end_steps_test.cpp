// End to end: the defaults and end steps of a run. The default ranges of BIOS and boot logo on
// the smaller flashes, the update that creates its image file first, info on a file without any
// hardware access, the end steps after an update that had nothing to do, beeps for errors after
// which the run goes on, and save under a default name.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

std::string text(const sample::Bytes& bytes) { return sample::to_string(bytes); }

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count_of(const std::string& s, char c) {
    std::size_t count = 0;
    for (const char x : s) count += x == c ? 1 : 0;
    return count;
}

RunResult run_in(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), SERVICE_WORD);
    return run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path(), .file_size_limit = -1});
}

// ---- Image files ---------------------------------------------------------------------------

// The top 256 KB are the BIOS on every flash size; the boot logo lies 0x190000, 0x90000 or
// 0x10000 into it. An erase of the data type clears exactly that range of the image.
TEST(DefaultRanges, BiosAndLogoRangesFollowTheFlashSize) {
    const struct {
        const char* size_option;
        std::size_t size;
        const char* data_type;
        std::size_t from, to;
    } cases[] = {
        {"-s=1m", 0x100000, "bios", 0xC0000, 0x100000},  {"-s=1m", 0x100000, "logo", 0x90000, 0xC0000},
        {"-s=512k", 0x80000, "bios", 0x40000, 0x80000},  {"-s=512k", 0x80000, "logo", 0x10000, 0x40000},
        {"-s=2m", 0x200000, "bios", 0x1C0000, 0x200000}, {"-s=2m", 0x200000, "logo", 0x190000, 0x1C0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size_option) + " " + c.data_type);
        TempDir dir;
        const std::string before(c.size, '\x5A');
        write_file(dir.file("flash.bin"), before);
        const RunResult r = run_in(dir, {"-i", c.size_option, "e", c.data_type});
        EXPECT_EQ(r.exit_code, 0) << visible(r.err);
        EXPECT_EQ(r.err, "");
        std::string expected = before;
        expected.replace(c.from, c.to - c.from, std::string(c.to - c.from, '\xFF'));
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == expected) << "another range was erased";
    }
}

std::string utc_date(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char date[64];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", utc.tm_mon + 1, utc.tm_mday, utc.tm_year % 100);
    return date;
}

// An update finds no image: it creates a 2 MB one (erased, with the reset-vector tail), updates
// it, and keeps it; the next run opens it as it is.
TEST(MissingImage, UpdateCreatesAMissingImageAndThenUpdatesIt) {
    TempDir dir;
    const std::string data = "sixteen bytes!!!";
    write_file(dir.file("data.bin"), data);
    constexpr std::int32_t SIZE = 0x200000;

    const std::time_t before = std::time(nullptr);
    RunResult r = run_in(dir, {"-i", "u", "part", "-o=100", "data.bin"});
    const std::time_t after = std::time(nullptr);

    std::string creation = "Flash image file: flash.bin\nFlash image size: 200000h bytes\nCreate image: ";
    for (std::int32_t remaining = SIZE - 16; remaining > 0;) {
        --remaining;
        if (remaining % 1024 != 0) continue;
        char figure[16];
        std::snprintf(figure, sizeof figure, "%3d%%\b\b\b\b", static_cast<int>((SIZE - remaining) * 100LL / SIZE));
        creation += figure;
    }
    creation += "OK  \nOpen file data.bin: OK  \n";
    EXPECT_EQ(visible(r.out.substr(0, creation.size())), visible(creation));
    EXPECT_TRUE(ends_with(r.out, "Verify 16 bytes: 100%\b\b\b\bOK  \n")) << visible(r.out.substr(creation.size()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    const std::string image = read_file(dir.file("flash.bin"));
    ASSERT_EQ(image.size(), static_cast<std::size_t>(SIZE));
    std::string expected(SIZE - 16, '\xFF');
    expected.replace(0x100, data.size(), data);
    EXPECT_TRUE(image.compare(0, SIZE - 16, expected) == 0) << "only the data differs from the erased fill";
    const std::string tail = image.substr(SIZE - 16);
    EXPECT_EQ(tail.substr(0, 5), std::string("\xEA\x5B\xE0\x00\xF0", 5));
    const std::string date = tail.substr(5, 8);
    EXPECT_TRUE(date == utc_date(before) || date == utc_date(after)) << date;
    EXPECT_EQ(tail.substr(13), std::string("\x00\xFC\x00", 3));

    r = run_in(dir, {"-i", "u", "part", "-o=100", "data.bin"});
    EXPECT_EQ(r.out.find("Create image"), std::string::npos) << visible(r.out);
    EXPECT_TRUE(ends_with(r.out, "flash.bin is up-to-date!\n")) << visible(r.out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == image);
}

// ---- Device mode on the simulated panel -------------------------------------------------------

class RunStepsOnThePanel : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.file("bios.bin"), text(sample::make_bios_file(sample::make_bios())));
        write_file(dir_.file("bios.rom"), text(sample::make_bios()));
        write_file(dir_.file("qx.bin"), text(sample::make_qx()));
        sample::FlashSpec fields;
        fields.bios = sample::make_bios();
        fields.logo = sample::make_logo();
        write_file(dir_.file("flash.img"), text(sample::make_flash_image(fields)));
    }
    PanelResult run(std::vector<std::string> sim_options, const std::vector<std::string>& arguments) {
        sim_options.push_back("--report=" + dir_.file("report.json"));
        const RunResult r = run_sim(sim_options, arguments, {.input = "", .directory = dir_.path(), .file_size_limit = -1});
        return {r.out, r.err, r.exit_code, read_file(dir_.file("report.json")), {}};
    }
    TempDir dir_;
};

// Info on a file needs no hardware: no processor-mode test, no chip identification (a 512 KB
// chip would refuse QX, and service mode would show the boot location); the flash size stays
// 2 MB. The PC type is still looked for.
TEST_F(RunStepsOnThePanel, InfoOnAFileTouchesNoHardware) {
    const std::string qx_lines =
        "OK  \nQX 16 bit code version/size: 3 32768 bytes\nQX 32 bit code version/size: 5 98304 bytes\n"
        "Unchecked data in file: 256 bytes\n";
    const std::string no_pc_type = "\nERROR: This PC type is not supported\n";
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> program;
        std::string out_start;
        std::string out_end;
        std::string err;
        int exit_code;
    } cases[] = {
        {"QX file on a 512 KB chip in protected mode",
         {"--protected-mode", "--chip=sst49lf004b"}, {SERVICE_WORD, "i", "qx", "qx.bin"},
         "Open file qx.bin: OK  \nCheck 131328 bytes: ", qx_lines, "", 0},
        {"BIOS file without the maker's signature", {"--pc-type=none"}, {"i", "bios", "bios.bin"}, "", "",
         no_pc_type, 3},
        {"BIOS file without the maker's signature, -c", {"--pc-type=none", "--protected-mode"},
         {SERVICE_WORD, "-c", "i", "bios", "bios.rom"}, "Open file bios.rom: OK  \nCheck 262144 bytes: ",
         "OK  \nBIOS version: 1.07\n", no_pc_type, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult r = run(c.sim, c.program);
        EXPECT_EQ(visible(r.out.substr(0, c.out_start.size())), visible(c.out_start));
        EXPECT_TRUE(ends_with(r.out, c.out_end)) << visible(r.out);
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(report_value(r.report, "a20"), "false");
        EXPECT_EQ(report_value(r.report, "flat_addressing"), "false");
        EXPECT_EQ(report_value(r.report, "msr_writes"), "[]");
        EXPECT_EQ(report_value(r.report, "faults"), NO_FAULTS);
    }
}

// The end steps follow every successful update: one that had nothing to do, and one that
// rewrote the BIOS. CMOS first, then the beep, then the reset.
TEST_F(RunStepsOnThePanel, EndStepsAfterAnUpdateThatFoundTheFlashUpToDateAndAfterOneThatWrote) {
    sample::BiosSpec newer;
    newer.version = "1.08";
    write_file(dir_.file("newer.bin"), text(sample::make_bios_file(sample::make_bios(newer))));
    const std::string end_steps = "Clear CMOS settings: OK  \n\aRebooting...\n";
    const std::string cleared = "\"" + std::string(0x40 * 2, '5') + std::string(0x3F * 2, '0') + "55\"";
    const struct {
        const char* file;
        std::string before_end_steps;
        bool writes;
    } cases[] = {
        {"bios.bin", "Flash is up-to-date!\n", false},
        {"newer.bin", "100%\b\b\b\bOK  \n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const PanelResult r = run({"--flash=" + dir_.file("flash.img")}, {"-d", "-b", "-r", "u", "bios", c.file});
        EXPECT_TRUE(ends_with(r.out, c.before_end_steps + end_steps)) << visible(r.out);
        EXPECT_EQ(count_of(r.out, '\a'), 1u);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(report_value(r.report, "cmos"), cleared);
        EXPECT_EQ(report_value(r.report, "reset_requested"), "true");
        EXPECT_EQ(report_value(r.report, "erased_blocks") != "[]" || report_value(r.report, "erased_sectors") != "[]",
                  c.writes);
        EXPECT_EQ(report_value(r.report, "msr_writes").find("0x00001808") != std::string::npos, c.writes)
            << "the ROM write protection is lifted only for a write";
        EXPECT_EQ(report_value(r.report, "faults"), NO_FAULTS);
    }
}

// With -b every error sounds three bells, also those after which the run goes on; a successful
// end adds one.
TEST_F(RunStepsOnThePanel, ThreeBellsForAnErrorTheRunSurvivesAndOneAtTheEnd) {
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> program;
        std::string err;
    } cases[] = {
        {"unknown PC type with -c", {"--pc-type=none"}, {SERVICE_WORD, "-c", "-b", "i", "part", "-o=0", "-l=1"},
         "\nERROR: This PC type is not supported\n"},
        {"unsupported chip, read-only action", {"--chip=none"}, {SERVICE_WORD, "-b", "i", "part", "-o=0", "-l=1"},
         "\nERROR: Flash type is not supported\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult r = run(c.sim, c.program);
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(count_of(r.out, '\a'), 4u) << visible(r.out);
        EXPECT_NE(r.out.find("\a\a\a"), std::string::npos) << visible(r.out);
        EXPECT_TRUE(ends_with(r.out, "(100.0%)\n\a")) << visible(r.out);
    }
}

// Save chooses its default name as verify and update do; the BIOS file gets its firmware
// header, and an existing file is kept unless -y.
TEST_F(RunStepsOnThePanel, SaveUnderTheDefaultNameAndNotOverAnExistingFile) {
    PanelResult r = run({"--flash=" + dir_.file("flash.img")}, {"s", "bios"});
    EXPECT_EQ(r.exit_code, 0) << visible(r.err);
    EXPECT_NE(r.out.find("Create file 0020#0.bio:\n"), std::string::npos) << visible(r.out);
    const std::string saved = read_file(dir_.file("0020#0.bio"));
    EXPECT_EQ(saved.substr(0, 9), "<Firmware");
    EXPECT_EQ(saved.size(), saved.find('\0') + 1 + 0x40000);

    r = run({"--flash=" + dir_.file("flash.img")}, {"s", "bios"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nERROR: file '0020#0.bio' already exists\nUse option -y to overwrite.\n");
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_TRUE(read_file(dir_.file("0020#0.bio")) == saved);
    EXPECT_EQ(report_value(r.report, "faults"), NO_FAULTS);
}

}  // namespace
}  // namespace vortane::testing
