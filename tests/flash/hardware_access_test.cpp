// Physical memory at 32-bit addresses on the simulated panel: what the chip command cycles use.
#include <gtest/gtest.h>

#include "flash/hardware_access.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::PanelRun;
using testing::TestPanel;

TEST(PhysicalMemory, AboveOneMegabyteNeedsA20AndFlatAddressing) {
    TestPanel panel;
    PanelRun run(panel, false);
    (void)phys_read_byte(panel, PhysAddress{0xF0000});
    EXPECT_TRUE(panel.faults().empty()) << "the system BIOS area lies below 1 MB";
    (void)phys_read_byte(panel, PhysAddress{0xFFFFFFFF});
    ASSERT_EQ(panel.faults().size(), 1u);
    EXPECT_EQ(panel.faults()[0], "physical read at 0xffffffff before A20 and flat addressing were enabled");
}

TEST(PhysicalMemory, BlockReadOfNothingCopiesNothing) {
    TestPanel panel;
    PanelRun run(panel);
    std::uint8_t byte = 0x5A;
    phys_read_block(panel, PhysAddress{0xFFE00000}, &byte, 0);
    EXPECT_EQ(byte, 0x5A);
}

}  // namespace
}  // namespace vortane
