// End to end: an update whose region does not fit in the flash. A length given with -l takes
// part in the range test although the update's length comes from the file, so with -o near the
// top the region to be erased (the data type's whole region from the offset) can run past the
// end of the flash. Such an update must change nothing: no unlock, no erase, the image file
// keeps its size, the flash its contents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

const std::string OUT_OF_FLASH = "\nERROR: offset + length exceed Flash size\n";

std::string logo_file() { return sample::to_string(sample::make_logo()); }  // 16 KB of a 192 KB region

TEST(RegionPastTheFlash, UpdateOfAnImageChangesNothing) {
    TempDir dir;
    const std::string image(0x200000, '\x11');
    write_file(dir.file("flash.bin"), image);
    write_file(dir.file("logo.rom"), logo_file());
    const RunResult r = run_binary(PROGRAM, {SERVICE_WORD, "-i", "-c", "u", "logo", "logo.rom", "-o=1e0000", "-l=1"},
                                   {.input = "", .directory = dir.path()});
    EXPECT_EQ(visible(r.err), visible(OUT_OF_FLASH));
    EXPECT_EQ(r.exit_code, 1);
    const std::string compared = "Compare 16384 bytes: OK  \n";
    ASSERT_GE(r.out.size(), compared.size());
    EXPECT_EQ(visible(r.out.substr(r.out.size() - compared.size())), visible(compared));
    const std::string after = read_file(dir.file("flash.bin"));
    EXPECT_EQ(after.size(), image.size()) << "the image file keeps its size";
    EXPECT_TRUE(after == image) << "nothing written";
}

TEST(RegionPastTheFlash, UpdateOnThePanelNeitherUnlocksNorErases) {
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::size_t flash_size;
        std::vector<std::string> program;
    } cases[] = {
        // The 080A has no lock registers, so nothing but the erase would stop at the chip's end.
        {"080A logo", {"--chip=sst49lf080a", "--ball-options=0"}, 0x100000,
         {SERVICE_WORD, "u", "logo", "logo.rom", "-o=f0000", "-l=1"}},
        {"080A logo streamed", {"--chip=sst49lf080a", "--ball-options=0", "--no-file-buffer"}, 0x100000,
         {SERVICE_WORD, "u", "logo", "logo.rom", "-o=f0000", "-l=1"}},
        {"016C logo", {}, 0x200000, {SERVICE_WORD, "u", "logo", "logo.rom", "-o=1f8000", "-l=1"}},
        {"004B logo", {"--chip=sst49lf004b"}, 0x80000, {SERVICE_WORD, "u", "logo", "logo.rom", "-o=70000", "-l=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string flash(c.flash_size, '\x11');
        write_file(dir.file("flash.bin"), flash);
        write_file(dir.file("logo.rom"), logo_file());
        std::vector<std::string> sim = c.sim;
        sim.push_back("--flash=" + dir.file("flash.bin"));
        sim.push_back("--locks=00");
        const PanelResult result = run_panel(sim, c.program, {.input = "", .directory = dir.path()});
        EXPECT_EQ(visible(result.err), visible(OUT_OF_FLASH));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out.find("Unlocking"), std::string::npos) << visible(result.out);
        EXPECT_EQ(result.out.find("Erase"), std::string::npos) << visible(result.out);
        EXPECT_EQ(report_value(result.report, "erased_blocks"), "[]");
        EXPECT_EQ(report_value(result.report, "msr_writes").find("0x00001808"), std::string::npos)
            << "the ROM write protection stays on";
        EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == flash) << "nothing erased or written";
    }
}

}  // namespace
}  // namespace vortane::testing
