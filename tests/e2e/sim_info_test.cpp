// End to end on vortane-sim: info on BIOS and boot logo files on a panel, where the header is
// checked against the panel's family and display and the logo compared with the display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/firmware_fixture.h"
#include "sample_firmware.h"
#include "sim_test_support.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

constexpr std::size_t SIGNATURE_AT = 0x3E000;  // the sample BIOS's maker signature
// The search covers the last 0xFFFC bytes of the 0x40000-byte image, from 0x30004 on, and ends at
// the signature: 0x3E000 - 0x30004 is 0xDFFC, and the added 1 counts the matching position itself.
// The offsets are unsigned, hence the cast.
const std::string FILE_SEARCH = progress_range(0xFFFC - 41, 0, static_cast<std::int32_t>(SIGNATURE_AT - 0x30004) + 1);
const std::string BIOS_TITLE = "Open file bios.bin: OK  \nCheck 262144 bytes: ";
// 0x40000 is the 262144 bytes that the title announces. These strings must stay above PANEL_CASES,
// which is built from them: objects at namespace scope are initialised from top to bottom.
const std::string CHECKSUM_FIGURES = progress_range(0x40000, 0, 0x40001, 8192);
const std::string LOGO_TITLE = "Open file logo.bin: OK  \nCheck 16384 bytes: ";
const std::string LOGO_FIGURES = progress_range(0x4000, 0, 0x4000);

// Each case describes both files, since the test writes both; the one its arguments don't name
// keeps the sample's defaults.
struct PanelCase {
    const char* name;
    std::vector<std::string> sim_options;  // besides --flash
    std::vector<std::string> arguments;
    sample::HeaderSpec header;
    sample::LogoSpec logo;
    // Goes into the BIOS in the flash and into the one in bios.bin, so the two always agree on the
    // family letter.
    char bios_id;
    std::string out;
    std::string err;
    int exit_code;
};

sample::HeaderSpec header_with(std::uint16_t device_id, std::uint16_t variant) {
    sample::HeaderSpec fields;
    fields.device_id = device_id;
    fields.variant = variant;
    return fields;
}

// The sample logo as it stands (a 640x480 logo for a TK310/410). Spelt out rather than as {}
// in the case table, where g++ 12 at -O2 takes the defaulted strings for uninitialised.
sample::LogoSpec sample_logo() { return sample::LogoSpec(); }

// The cases use 0x101 for a 640x480 logo and 0x105 for a 1024x768 one.
sample::LogoSpec logo_with(std::uint16_t resolution, std::uint8_t platform_code) {
    sample::LogoSpec fields;
    fields.resolution = resolution;
    fields.platform = platform_code;
    return fields;
}

class SimInfo : public ::testing::TestWithParam<PanelCase> {};

TEST_P(SimInfo, Output) {
    const PanelCase& c = GetParam();
    TempDir dir;
    sample::BiosSpec bios;
    bios.id_letter = c.bios_id;
    sample::FlashSpec flash;
    flash.bios = sample::make_bios(bios);
    write_file(dir.file("flash.bin"), sample::to_string(sample::make_flash_image(flash)));
    write_file(dir.file("bios.bin"), sample::to_string(sample::make_bios_file(sample::make_bios(bios), c.header)));
    write_file(dir.file("logo.bin"), sample::to_string(sample::make_logo(c.logo)));
    std::vector<std::string> sim_options = {"--flash=" + dir.file("flash.bin")};
    sim_options.insert(sim_options.end(), c.sim_options.begin(), c.sim_options.end());
    RunOptions options;
    // The arguments name bios.bin and logo.bin without a path, so the run has to start in the
    // directory that holds them.
    options.directory = dir.path();
    const RunResult r = run_sim(sim_options, c.arguments, options);
    // The comparison is on the raw text, progress figures included; visible() only shapes the
    // failure message.
    EXPECT_EQ(r.out, c.out) << visible(r.out);
    EXPECT_EQ(r.err, c.err) << visible(r.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
}

// A BIOS file with the wrong variant or device ID is refused with exit 11 before the checksum
// pass, so only its title is expected. A logo that doesn't fit only brings a remark and exit 0.
// The logo for the other family has the panel's resolution, 1024x768, so that its one remark is
// about the family.
const PanelCase PANEL_CASES[] = {
    {"BiosForThisPanel", {"--pc-type=D", "--panel=0x08"}, {"i", "bios", "bios.bin"}, header_with(20, 0), sample_logo(), 'D',
     BIOS_TITLE + CHECKSUM_FIGURES + FILE_SEARCH + "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n", "", 0},
    {"BiosForAVgaPanelOnAQvgaPanel", {"--pc-type=D", "--panel=0x00"}, {"i", "bios", "bios.bin"}, header_with(20, 0), sample_logo(),
     'D', BIOS_TITLE, "\nERROR: variant does not match\n", 11},
    {"BiosForAQvgaPanel", {"--pc-type=D", "--panel=0x00"}, {"i", "bios", "bios.bin"}, header_with(20, 1), sample_logo(), 'D',
     BIOS_TITLE + CHECKSUM_FIGURES + FILE_SEARCH + "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n", "", 0},
    {"BiosOfTheOtherFamily", {"--pc-type=F", "--panel=0x08"}, {"i", "bios", "bios.bin"}, header_with(20, 0), sample_logo(), 'F',
     BIOS_TITLE, "\nERROR: device ID does not match\n", 11},
    {"LogoForThisPanel", {"--pc-type=D", "--panel=0x08"}, {"i", "logo", "logo.bin"}, sample::HeaderSpec(), logo_with(0x101, 3), 'D',
     LOGO_TITLE + LOGO_FIGURES + "OK  \nLogo: Sample Logo (640x480)\n", "", 0},
    {"LogoForAnotherDisplay", {"--pc-type=D", "--panel=0x18"}, {"i", "logo", "logo.bin"}, sample::HeaderSpec(), logo_with(0x101, 3), 'D',
     LOGO_TITLE + LOGO_FIGURES +
         "OK  \nLogo: Sample Logo (640x480)\nInfo: Boot Logo does not match\n      flat panel resolution (1024x768)!\n",
     "", 0},
    {"LogoOfTheOtherFamily", {"--pc-type=F", "--panel=0x18"}, {"i", "logo", "logo.bin"}, sample::HeaderSpec(), logo_with(0x105, 3), 'F',
     LOGO_TITLE + "\nWARNING: file is not for TKC310.\n" + LOGO_FIGURES + "OK  \nLogo: Sample Logo (1024x768)\n", "", 0},
};

// The case name becomes the end of the test name, as in Panel/SimInfo.Output/LogoForThisPanel, so
// names must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Panel, SimInfo, ::testing::ValuesIn(PANEL_CASES),
                         [](const ::testing::TestParamInfo<PanelCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vortane::testing
