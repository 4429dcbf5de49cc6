// End to end: info on BIOS, boot logo and Quorix files and on the contents of a flash image:
// the program's exact output, errors and exit codes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware_fixture.h"
#include "sample_firmware.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

using sample::Bytes;

// Checks what the info action prints for files and for the flash image, down to each progress
// figure and error text. The InfoE2e fixture writes a set of sample files for each test, run()
// calls the program on img.bin, and the rows of INFO_CASES go one by one through the Output test.
// Two further tests cover an erased image and a BIOS save that fails late. Unlike tests that cut
// the figures out, these build them with progress_range(), so a change in how far or how often a
// search reports shows up here.
constexpr std::size_t SIGNATURE_AT = 0x3E000;  // the sample BIOS's maker signature

const std::string HEAD = "Flash image file: img.bin\nFlash image size: 200000h bytes\n";

// The figures of the signature search in a BIOS file and in the flash.
const std::string FILE_SEARCH = progress_range(0xFFFC - 41, 0, static_cast<std::int32_t>(SIGNATURE_AT - 0x30004) + 1);
// The search in the flash starts at 30000h of the BIOS and stops at the signature: 3E000h - 30000h
// = E000h = 57344, plus one. In a file it starts four bytes later, so both of its numbers are four
// lower.
const std::string FLASH_SEARCH = progress_range(0x10000 - 41, 0, static_cast<std::int32_t>(SIGNATURE_AT - 0x30000) + 1);
const std::string LOGO_LINES = "OK  \nLogo: Sample Logo (640x480)\n";
// The two sizes add up to 32768 + 98304 = 131072 bytes (20000h). What lies beyond is reported as
// unchecked: 131328 - 131072 = 256 in the file, 1572864 - 131072 = 1441792 in the flash.
const std::string QX_LINES = "OK  \nQX 16 bit code version/size: 3 32768 bytes\nQX 32 bit code version/size: 5 98304 bytes\n";

// One info run. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct InfoCase {
    const char* name;
    std::vector<std::string> arguments;  // after the service word and -i=img.bin
    std::string out;                     // after the image lines
    std::string err;
    int exit_code;
};

// Each test gets a new directory with its own copies of the samples, so no test depends on what
// another one left.
class InfoE2e : public ::testing::TestWithParam<InfoCase> {
protected:
    void SetUp() override {
        sample::FlashSpec flash;
        flash.bios = sample::make_bios();
        flash.logo = sample::make_logo();
        flash.qx = sample::make_qx();
        write(dir_.file("img.bin"), sample::make_flash_image(flash));
        write(dir_.file("bios.bin"), sample::make_bios_file(sample::make_bios()));
        write(dir_.file("bios.rom"), sample::make_bios());
        write(dir_.file("logo.bin"), sample::make_logo());
        write(dir_.file("qx.bin"), sample::make_qx());
        // One file of exactly 2 MB and one a byte longer stand on both sides of the whole-flash
        // limit; the longer one also exceeds the logo limit of 196608 bytes.
        write(dir_.file("all.bin"), Bytes(0x200000, 0xFF));
        write(dir_.file("big.bin"), Bytes(0x200001, 0xFF));
        // A flash built from an empty specification: the areas are there, but no BIOS, logo or QX
        // code is.
        write(dir_.file("empty.img"), sample::make_flash_image({}));
    }
    static void write(const std::string& path, const Bytes& bytes) { write_file(path, sample::to_string(bytes)); }
    RunResult run(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {SERVICE_WORD, "-i=img.bin"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_binary(PROGRAM, all, {.input = "", .directory = dir_.path(), .file_size_limit = -1});
    }
    TempDir dir_;
};

TEST_P(InfoE2e, Output) {
    const InfoCase& c = GetParam();
    const RunResult r = run(c.arguments);
    // The image lines come first even when the run fails, so the rows leave them out and they are
    // added here.
    EXPECT_EQ(r.out, HEAD + c.out) << visible(r.out);
    EXPECT_EQ(r.err, c.err) << visible(r.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
}

// With an image the PC type is unknown. A BIOS file with a header therefore fails before the
// search prints a figure, while a bare BIOS is searched first and then fails its ID test, which -c
// leaves out. Exit code 3 stands for the unknown PC type, 5 for a file that cannot be opened and 6
// for data that does not pass.
const InfoCase INFO_CASES[] = {
    {"BiosFileWithHeaderNeedsAPcType", {"i", "bios", "bios.bin"},
     "Open file bios.bin: OK  \nCheck 262144 bytes: ", "\nERROR: can't check XML header for unknown PC type\n", 3},
    {"BareBiosFileFailsTheIdTest", {"i", "bios", "bios.rom"},
     "Open file bios.rom: OK  \nCheck 262144 bytes: " + FILE_SEARCH, "\nERROR: BIOS is not for this PC (wrong ID 'D')\n",
     6},
    {"BareBiosFileWithoutDeviceCheck", {"-c", "i", "bios", "bios.rom"},
     "Open file bios.rom: OK  \nCheck 262144 bytes: " + FILE_SEARCH + "OK  \nBIOS version: 1.07\n", "", 0},
    {"LogoFile", {"i", "logo", "logo.bin"},
     "Open file logo.bin: OK  \nCheck 16384 bytes: " + progress_range(0x4000, 0, 0x4000) + LOGO_LINES, "", 0},
    {"QxFile", {"i", "qx", "qx.bin"},
     "Open file qx.bin: OK  \nCheck 131328 bytes: " + progress_range(0x20100, 0, 0x20000) + QX_LINES +
         "Unchecked data in file: 256 bytes\n",
     "", 0},
    {"WholeFlashFile", {"i", "all", "all.bin"}, "Open file all.bin: OK  \nCheck 2097152 bytes: OK  \n", "", 0},
    {"WholeFlashFileTooLarge", {"i", "all", "big.bin"}, "Open file big.bin: OK  \nCheck 2097153 bytes: ",
     "\nERROR: file size > 2097152 bytes\n", 6},
    {"LogoFileTooLarge", {"i", "logo", "big.bin"}, "Open file big.bin: OK  \nCheck 2097153 bytes: ",
     "\nERROR: file size > 196608 bytes\n", 6},
    {"MissingFile", {"i", "qx", "none.bin"}, "Open file none.bin: ",
     "\nERROR: can't open 'none.bin'\n" + std::string(std::strerror(ENOENT)) + "\n", 5},
    {"BiosInTheImage", {"-c", "i", "bios"}, "Check 262144 bytes: " + FLASH_SEARCH + "OK  \nBIOS version: 1.07\n", "", 0},
    {"BiosInTheImageFailsTheIdTest", {"i", "bios"}, "Check 262144 bytes: " + FLASH_SEARCH,
     "\nERROR: BIOS is not for this PC (wrong ID 'D')\n", 6},
    {"LogoInTheImage", {"i", "logo"}, "Check 196608 bytes: " + progress_range(0x4000, 0, 0x4000) + LOGO_LINES, "", 0},
    {"QxInTheImage", {"i", "qx"},
     "Check 1572864 bytes: " + progress_range(0x180000, 0, 0x20000) + QX_LINES + "Unchecked data in flash: 1441792 bytes\n",
     "", 0},
};

INSTANTIATE_TEST_SUITE_P(Info, InfoE2e, ::testing::ValuesIn(INFO_CASES),
                         [](const ::testing::TestParamInfo<InfoCase>& param_info) { return param_info.param.name; });

// Shares the fixture but is no parameterized test, so GetParam() must not be called here.
TEST_F(InfoE2e, AnErasedImageHoldsNoContent) {
    struct Case {
        const char* type;
        const char* err;
        const char* title;
    };
    const Case cases[] = {
        {"bios", "\nERROR: no XpressROM BIOS found\n", "Check 262144 bytes: "},
        {"logo", "\nERROR: no Boot Logo found\n", "Check 196608 bytes: "},
        {"qx", "\nERROR: QX 16 bit code not found\n", "Check 1572864 bytes: "},
    };
    for (const Case& c : cases) {
        // Calls the program directly, because run() always names img.bin.
        const RunResult r = run_binary(PROGRAM, {SERVICE_WORD, "-i=empty.img", "i", c.type},
                                       {.input = "", .directory = dir_.path(), .file_size_limit = -1});
        // The output ends at the title: on an erased area no progress figure is expected.
        EXPECT_EQ(r.out, "Flash image file: empty.img\nFlash image size: 200000h bytes\n" + std::string(c.title))
            << c.type << "\n" << visible(r.out);
        EXPECT_EQ(r.err, c.err) << c.type;
        // Nothing found in the flash gives 8, in contrast to the 6 for contents that fail a check.
        EXPECT_EQ(r.exit_code, 8) << c.type;
    }
}

TEST_F(InfoE2e, ABiosSaveFromAnImageCannotPrepareItsHeader) {
    // The image has no PC type: the check passes with -c, the header cannot be made, and no
    // file is created.
    const RunResult r = run({"-c", "s", "bios", "saved.bin"});
    // Two passes show up in the output: the search up to the signature, then figures over the full
    // 40000h bytes. The version is printed after both, so the error comes once the BIOS has been
    // read and accepted.
    EXPECT_EQ(r.out, HEAD + "Check 262144 bytes: " + FLASH_SEARCH + progress_range(0x40000, 0, 0x40000) +
                         "OK  \nBIOS version: 1.07\n")
        << visible(r.out);
    EXPECT_EQ(r.err, "\nERROR: can't prepare XML header for unknown PC type\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(path_exists(dir_.file("saved.bin")));
}

}  // namespace
}  // namespace vortane::testing
