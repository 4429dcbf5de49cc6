// identify_flash and the ball options: only bits 3:2 and bit 4 of MSR 0x51400015 change, the
// other bits go back as read, and each write happens only when its bits need changing.
#include <gtest/gtest.h>

#include <vector>

#include "base/run_settings.h"
#include "flash/chip_identification.h"
#include "support/run_binary.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using sim::ChipKind;
using testing::PanelRun;
using testing::TestPanel;
using testing::visible;

// The writes are listed in the order they must happen, and an empty list means that the register
// must not be written.
struct BallOptionsCase {
    const char* name;
    ChipKind chip;
    std::uint32_t ball_options;
    std::string out;  // in service mode
    std::vector<std::uint64_t> writes;
};

TEST(ReviewIdentification, OtherBallOptionBitsAreWrittenBackAsRead) {
    // Bits 3:2 hold the boot location, with 0 for LPC ROM. 0xA5A5A5B4 ends in 1011 0100: clearing
    // bits 3:2 gives B0, and clearing bit 4 gives A0, in two separate writes. 0xFFFFFFE8 has bit 4
    // clear already and needs only the first write, giving E0. The other two chips keep their boot
    // location, so 0xFFFFFFFF loses bit 4 alone and 0xFFFFFFE4 stays unwritten.
    const BallOptionsCase cases[] = {
        {"080A, boot location Reserved, GPIO20 option set", ChipKind::Sst49lf080a, 0xA5A5A5B4,
         "Primary Boot Location: Reserved\nPrimary Boot Location changed to LPC ROM.\nActivate GPIO20.\n",
         {0xA5A5A5B0, 0xA5A5A5A0}},
        {"080A, boot location Flash, GPIO20 option clear", ChipKind::Sst49lf080a, 0xFFFFFFE8,
         "Primary Boot Location: Flash\nPrimary Boot Location changed to LPC ROM.\n", {0xFFFFFFE0}},
        {"016C leaves the boot location, clears only bit 4", ChipKind::Sst49lf016c, 0xFFFFFFFF,
         "Primary Boot Location: Firmware Hub\nActivate GPIO20.\n", {0xFFFFFFEF}},
        {"004B, nothing to change", ChipKind::Sst49lf004b, 0xFFFFFFE4, "Primary Boot Location: Reserved\n", {}},
    };
    for (const BallOptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.chip = c.chip;
        config.ball_options = c.ball_options;
        TestPanel panel(config);
        PanelRun run(panel);
        // The expected text is what service mode prints, so the setting has to be in place before
        // identify_flash runs.
        settings().service_mode = true;
        settings().action = ACTION_INFO;
        identify_flash();
        EXPECT_EQ(visible(panel.out), visible(c.out));
        std::vector<std::uint64_t> writes;
        for (const auto& [msr, value] : panel.msr_writes()) {
            EXPECT_EQ(msr, MSR_BALL_OPTIONS);
            writes.push_back(value);
        }
        // The values are compared in 64 bits and the expected ones fit in 32, so anything left in
        // the high half would fail.
        EXPECT_EQ(writes, c.writes) << "the high half is written as 0";
        // A flash mode other than memory shows that the simulated chip was recognised, so the
        // writes belong to a completed identification.
        EXPECT_NE(settings().flash_mode, FLASH_MODE_MEMORY);
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
    }
}

}  // namespace
}  // namespace vortane
