// The Linux panel platform passes every bus cycle through unchanged: each device-mode action,
// on each chip, run through it over the simulated panel gives the same standard output,
// standard error, exit code, flash contents, files, CMOS, MSRs, GPIO20 and reset as the same
// run on the simulated panel directly (which is what vortane-sim runs).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/main_routine.h"
#include "platform/linux_panel_platform.h"
#include "sample_firmware.h"
#include "support/paths.h"
#include "support/captured_panel.h"
#include "support/in_directory.h"
#include "support/run_binary.h"
#include "support/sim_devices.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

// Every chip of the program's table, named by its record's last four letters ("016C").
struct ChipCase {
    std::string name;
    const vortane::Chip* kind;
    std::size_t size;
};

// The list comes from chip_table(), so a chip added there is tested without a change here. The
// last four letters need a name of at least four characters; with a shorter one the unsigned
// subtraction wraps and substr throws. They become part of a test name, so they must also differ
// from chip to chip.
std::vector<ChipCase> every_chip() {
    std::vector<ChipCase> chips;
    for (const vortane::Chip* chip : chip_table()) {
        const std::string name = chip->name;
        chips.push_back({name.substr(name.size() - 4), chip, static_cast<std::size_t>(chip->size)});
    }
    return chips;
}

// The chip operation that is made to fail. It is applied alike to the direct and the Linux run, so
// the error paths are compared too.
enum class Failure : std::uint8_t { None, ProgramBios, EraseBios };

// The arguments leave out the program name, which run() puts in front. The name becomes part of
// the test name, so it holds only letters and digits.
struct Action {
    const char* name;
    std::vector<std::string> arguments;
    Failure failure = Failure::None;
};

// Defined before ACTIONS, because objects in one file are initialised in order and the table
// copies this string.
const std::string SW = SERVICE_WORD;

// File names here are relative. run() creates the input files in a temporary directory and enters
// it, while saved.bin and all.bin do not exist until a save writes them.
const Action ACTIONS[] = {
    {"InfoBios", {"i", "bios"}},
    {"InfoLogo", {"i", "logo"}},
    {"InfoQx", {"i", "qx"}},
    {"InfoAll", {SW, "i", "all"}},
    {"BlockMap", {SW, "i", "part", "-o=0", "-l=1"}},
    {"DumpBios", {SW, "d", "bios", "-l=100"}},
    {"EraseLogo", {"e", "logo"}},
    {"EraseQx", {"e", "qx"}},
    {"ErasePart", {SW, "e", "part", "-o=10000", "-l=100"}},
    {"VerifyBios", {"v", "bios"}},
    {"VerifyLogo", {"v", "logo", "logo.rom"}},
    {"SaveBios", {"s", "bios", "saved.bin"}},
    {"SaveAll", {SW, "s", "all", "all.bin"}},
    {"UpdateBiosClearCmosReset", {"u", "bios", "-d", "-r"}},
    {"UpdateLogo", {"u", "logo", "logo.rom"}},
    {"UpdateQx", {"u", "qx", "qx.rom"}},
    {"UpdatePart", {SW, "u", "part", "-o=10000", "data.bin"}},
    {"UpdateAll", {SW, "u", "all", "all.rom"}},
    {"UpdateBiosProgramFails", {"u", "bios"}, Failure::ProgramBios},
    {"UpdateBiosEraseFails", {"u", "bios"}, Failure::EraseBios},
};

// Images that differ in their version text tell the sources apart: 1.05 is in the flash at the
// start, 1.06 in all.rom and 1.07 in the firmware file.
Bytes bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

// What a run leaves behind, gathered after the program has ended so that two runs can be compared
// field by field.
struct Outcome {
    std::string out, err;
    int exit_code = -1;
    std::vector<std::uint8_t> flash;
    // Keyed by bare file name, since each run has its own temporary directory and full paths would
    // differ.
    std::map<std::string, std::string> files;
    std::string cmos;
    std::uint64_t rom_config = 0, ball_options = 0;
    std::uint32_t gpio_value = 0, gpio_enable = 0;
    bool reset = false;
    std::vector<std::string> faults;
};

class LinuxOverSim : public ::testing::TestWithParam<std::tuple<ChipCase, Action>> {
protected:
    // Builds directory, files and panel anew on each call, so the second run cannot see what the
    // first one changed. Both platform objects exist in either mode; only the one handed to the
    // program differs.
    Outcome run(bool through_linux) {
        const ChipCase& chip = std::get<0>(GetParam());
        const Action& action = std::get<1>(GetParam());
        TempDir dir;
        sample::HeaderSpec header;
        header.version = 107;
        write_file(dir.file("0020#0.bio"), sample::to_string(sample::make_bios_file(bios("1.07"), header)));
        write_file(dir.file("logo.rom"), sample::to_string(sample::make_logo()));
        write_file(dir.file("qx.rom"), sample::to_string(sample::make_qx()));
        // One byte more than 8 KB, so the length is no multiple of 4 KB and the update ends
        // partway through a unit of that size.
        write_file(dir.file("data.bin"), std::string(0x2001, '\x3C'));
        sample::FlashSpec fields;
        fields.flash_size = chip.size;
        fields.bios = bios("1.06");
        fields.logo = sample::make_logo();
        write_file(dir.file("all.rom"), sample::to_string(sample::make_flash_image(fields)));
        // The same fields are used again after all.rom is written; only the BIOS changes, so the
        // starting flash holds an older version than the update files.
        fields.bios = bios("1.05");
        const Bytes flash = sample::make_flash_image(fields);

        sim::SimConfig config;
        config.chip = chip.kind;
        const std::size_t bios_at = sample::bios_offset(chip.size);
        // The failing program offset lies 0x100 bytes inside the BIOS, the failing erase at its
        // first byte. Without a failure both settings keep their defaults.
        if (action.failure == Failure::ProgramBios) config.failures.program_offset = bios_at + 0x100;
        if (action.failure == Failure::EraseBios) config.failures.erase_offset = bios_at;
        CapturedPanel panel(config, flash);
        SimDevices devices(panel);
        LinuxPanelPlatform linux_panel(panel, devices);

        // The pointers refer to the strings of the test parameter, which outlives the run. The
        // program name counts as the first argument.
        std::vector<const char*> argv{"vortane"};
        for (const std::string& argument : action.arguments) argv.push_back(argument.c_str());
        Outcome outcome;
        {
            InDirectory here(dir.path());
            // The two objects have different types, so the conditional needs one operand cast to
            // the common base.
            Platform& platform = through_linux ? static_cast<Platform&>(linux_panel) : panel;
            outcome.exit_code = run_program(platform, static_cast<int>(argv.size()), argv.data());
        }
        if (through_linux) {
            EXPECT_EQ(linux_panel.refusals(), std::vector<std::string>{});
        }
        outcome.out = panel.out;
        outcome.err = panel.err;
        outcome.flash = panel.chip().contents();
        // Input files are collected along with the output, so a changed input or a leftover file
        // also shows up as a difference.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            outcome.files[entry.path().filename().string()] = read_file(entry.path().string());
        }
        // The length is given because CMOS bytes may be zero, which would end a C string early.
        outcome.cmos.assign(reinterpret_cast<const char*>(panel.cmos()), 128);
        outcome.rom_config = panel.msr_value(0x1808);
        outcome.ball_options = panel.msr_value(0x51400015);
        outcome.gpio_value = panel.gpio_output_value();
        outcome.gpio_enable = panel.gpio_output_enable();
        outcome.reset = panel.reset_requested();
        outcome.faults = panel.faults();
        return outcome;
    }
};

// The direct run supplies the expected values. The checks do not stop at the first failure, so one
// test lists each field that differs.
TEST_P(LinuxOverSim, GivesWhatTheSimulatedPanelGives) {
    const Outcome direct = run(false);
    const Outcome through = run(true);
    EXPECT_EQ(visible(through.out), visible(direct.out));
    EXPECT_EQ(through.err, direct.err);
    EXPECT_EQ(through.exit_code, direct.exit_code);
    // Compared as a truth value, so that a failure prints a short message instead of the whole
    // flash image.
    EXPECT_TRUE(through.flash == direct.flash) << "flash contents differ";
    EXPECT_TRUE(through.files == direct.files) << "files differ";
    EXPECT_EQ(through.cmos, direct.cmos);
    EXPECT_EQ(through.rom_config, direct.rom_config);
    EXPECT_EQ(through.ball_options, direct.ball_options);
    EXPECT_EQ(through.gpio_value, direct.gpio_value);
    EXPECT_EQ(through.gpio_enable, direct.gpio_enable);
    EXPECT_EQ(through.reset, direct.reset);
    EXPECT_EQ(through.faults, direct.faults);
}

// Combine pairs each chip with each action, and each pair becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(
    EveryAction, LinuxOverSim, ::testing::Combine(::testing::ValuesIn(every_chip()), ::testing::ValuesIn(ACTIONS)),
    [](const ::testing::TestParamInfo<std::tuple<ChipCase, Action>>& param) {
        // Gives names such as 016C_InfoBios.
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
}  // namespace vortane::testing
