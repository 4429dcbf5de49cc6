// End to end on the simulated panel: save of the BIOS with and without its firmware header, and
// a dump of the BIOS that covers all of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/image_fixture.h"
#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

constexpr std::size_t BIOS_AT = 0x1C0000;

// The flash of every case: BIOS 1.07 and the default logo on 0xFF, and a pattern in the first
// megabyte.
std::string start_flash() {
    sample::FlashSpec fields;
    fields.bios = sample::make_bios();
    fields.logo = sample::make_logo();
    std::string flash = sample::to_string(sample::make_flash_image(fields));
    return flash.replace(0, 0x100000, pattern_bytes(0x100000, 41));
}

const std::string START = start_flash();

// Save of the BIOS: with the firmware header in front unless the name ends in ".rom" (any case).
class PanelSave : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) {
        RunOptions options;
        options.directory = dir_.path();
        return run_sim({"--flash=" + dir_.file("flash.img")}, arguments, options);
    }
    TempDir dir_;
};

TEST_F(PanelSave, BiosWithHeaderUnlessTheNameEndsInRom) {
    write_file(dir_.file("flash.img"), START);
    const std::string bios = START.substr(BIOS_AT, 0x40000);

    RunResult r = run({"s", "bios", "saved.bio"});
    ASSERT_EQ(r.exit_code, 0) << visible(r.out + r.err);
    const std::string saved = read_file(dir_.file("saved.bio"));
    const std::size_t header_end = saved.find('\0');
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_EQ(saved.substr(0, 9), "<Firmware");
    EXPECT_EQ(saved.substr(header_end - 2, 2), "/>");
    EXPECT_TRUE(saved.substr(header_end + 1) == bios) << "the BIOS follows the header and its zero byte";
    EXPECT_NE(r.out.find("Create file saved.bio:\nRead 262144 bytes: "), std::string::npos) << visible(r.out);

    // What was saved is a firmware file that verify and update accept as it stands.
    r = run({"v", "bios", "saved.bio"});
    EXPECT_EQ(r.exit_code, 0) << visible(r.out + r.err);
    r = run({"u", "bios", "saved.bio"});
    EXPECT_EQ(r.exit_code, 0) << visible(r.out + r.err);
    EXPECT_NE(r.out.find("Flash is up-to-date!\n"), std::string::npos) << visible(r.out);

    r = run({"s", "bios", "BIOS.ROM"});
    EXPECT_EQ(r.exit_code, 0) << visible(r.out + r.err);
    EXPECT_TRUE(read_file(dir_.file("BIOS.ROM")) == bios) << "a .ROM file is the bare BIOS";
}

// A dump of the BIOS covers the BIOS that the check found, whatever -l said.
TEST_F(PanelSave, DumpOfTheBiosShowsEveryPageOfIt) {
    write_file(dir_.file("flash.img"), START);
    const RunResult r = run({SERVICE_WORD, "d", "bios", "-l=256"});
    EXPECT_EQ(r.exit_code, 0) << visible(r.err);
    EXPECT_NE(r.out.find("Option -l overrides default length.\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nCheck 256 bytes: "), std::string::npos) << visible(r.out.substr(0, 200));
    EXPECT_NE(r.out.find("Flash data at offset 1c0000h:\n\n"), std::string::npos);
    std::size_t pages = 0;
    for (std::size_t at = r.out.find("\nOffset   0 1"); at != std::string::npos; at = r.out.find("\nOffset   0 1", at + 1)) {
        ++pages;
    }
    EXPECT_EQ(pages, 0x40000u / 256);
    EXPECT_NE(r.out.find("\n1ffff0  "), std::string::npos);
}

}  // namespace
}  // namespace vortane::testing
