// Identification on the simulated panel and its report: probe order, boot-location switch,
// GPIO20 option, the unsupported chip and exit 4.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/device_setup.h"
#include "app/run_plan.h"
#include "flash/chip.h"
#include "flash/flash_backend.h"
#include "flash/hardware_access.h"
#include "platform/panel_chipset.h"
#include "support/run_binary.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::PanelRun;
using testing::TestPanel;
using testing::visible;

using MsrWrites = std::vector<std::uint64_t>;  // values written to MSR 0x51400015, in order

// One simulated panel and the result its preparation must give. Status 0 does not mean that the
// chip was identified: a dump of an unknown chip has status 0 together with text in err and a null
// chip.
struct IdentificationCase {
    const char* name;
    // Changes only the settings that differ from a default SimConfig, so a case depends on those
    // defaults for everything it leaves out.
    std::function<void(sim::SimConfig&)> panel;
    // Service mode adds the "Primary Boot Location: ..." and "Activate GPIO20." lines. The
    // "changed to LPC ROM" line is expected in both modes.
    bool service_mode;
    Action action;
    std::string out;
    std::string err;
    const Chip* chip;  // nullptr: the memory window
    // Expected in the returned flash_size in every case, and in the backend's own size only where
    // the status is 0.
    std::int32_t size;
    // The full values in write order; an empty list means that the register must not be written at
    // all.
    MsrWrites writes;
    int status;
};

// Expected in out, while the error below goes to err, so the order between the two streams is not
// tested.
const char* const UNSUPPORTED_ID_LINE = "Manufacturer and Device ID found (JEDEC ID registers): ffh ffh\n";
const char* const UNSUPPORTED_ERROR = "\nERROR: Flash type is not supported\n";

// Runs each case on its own panel and compares the status, both texts, the backend and the
// register writes. The order of the writes shows the order of the steps: 0x1C becomes 0x10 when
// the boot location in bits 3:2 is cleared, then 0x00 when bit 4 is cleared.
TEST(PrepareDevice, IdentifiesAndReports) {
    const IdentificationCase cases[] = {
        {"016C first, GPIO20 option cleared",
         [](sim::SimConfig&) {}, false, ACTION_INFO, "", "", &SST49LF016C, 0x200000, {0x0}, 0},
        {"016C leaves a Firmware Hub boot location alone",
         [](sim::SimConfig& c) { c.ball_options = 0x1C; }, true, ACTION_INFO,
         "Primary Boot Location: Firmware Hub\nActivate GPIO20.\n", "", &SST49LF016C, 0x200000, {0x0C}, 0},
        {"080A after the switch to LPC ROM",
         [](sim::SimConfig& c) { c.chip = &SST49LF080A; c.ball_options = 0x1C; }, false, ACTION_INFO,
         "Primary Boot Location changed to LPC ROM.\n", "", &SST49LF080A, 0x100000, {0x10, 0x00}, 0},
        {"080A already on LPC ROM, GPIO20 option already clear",
         [](sim::SimConfig& c) { c.chip = &SST49LF080A; c.ball_options = 0x00; }, true, ACTION_INFO,
         "Primary Boot Location: LPC ROM\n", "", &SST49LF080A, 0x100000, {}, 0},
        {"004B second, in any boot location",
         [](sim::SimConfig& c) { c.chip = &SST49LF004B; c.ball_options = 0x08; }, true, ACTION_INFO,
         "Primary Boot Location: Flash\n", "", &SST49LF004B, 0x80000, {}, 0},
        {"016C through the JEDEC ID registers alone",
         [](sim::SimConfig& c) { c.chip = nullptr; c.jedec_manufacturer = 0xBF; c.jedec_device = 0x5C; },
         false, ACTION_INFO, "", "", &SST49LF016C, 0x200000, {0x0}, 0},
        {"016C read-ID blocked by the ROM write protection, JEDEC registers blank",
         [](sim::SimConfig& c) { c.jedec_manufacturer = 0xFF; c.jedec_device = 0xFF; }, false, ACTION_DUMP,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\nAssumed Flash size: 200000h bytes\n",
         UNSUPPORTED_ERROR, nullptr, 0x200000, {0x0}, 0},
        {"016C read-ID with the ROM write protection off",
         [](sim::SimConfig& c) { c.jedec_manufacturer = 0xFF; c.jedec_device = 0xFF; c.rom_config = 0; }, false,
         ACTION_DUMP, "", "", &SST49LF016C, 0x200000, {0x0}, 0},
        {"no chip, dump goes on read-only",
         [](sim::SimConfig& c) { c.chip = nullptr; c.ball_options = 0x14; }, false, ACTION_DUMP,
         "Primary Boot Location changed to LPC ROM.\n" + std::string(UNSUPPORTED_ID_LINE) +
             "(Only read access is possible.)\nAssumed Flash size: 200000h bytes\n",
         UNSUPPORTED_ERROR, nullptr, 0x200000, {0x10, 0x00}, 0},
        {"no chip, erase ends with exit 4 before the GPIO20 step",
         [](sim::SimConfig& c) { c.chip = nullptr; }, false, ACTION_ERASE,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\n", UNSUPPORTED_ERROR,
         nullptr, 0x200000, {}, 4},
        {"no chip, update ends with exit 4",
         [](sim::SimConfig& c) { c.chip = nullptr; }, false, ACTION_UPDATE,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\n", UNSUPPORTED_ERROR,
         nullptr, 0x200000, {}, 4},
    };
    for (const IdentificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new config for each case keeps one case's changes out of the next.
        sim::SimConfig config;
        c.panel(config);
        TestPanel panel(config);
        PanelRun run(panel, false);
        RunPlan plan;
        plan.service_mode = c.service_mode;
        plan.action = c.action;
        std::unique_ptr<FlashBackend> flash;
        const PreparedDevice prepared = prepare_device(panel, plan, flash);
        EXPECT_EQ(prepared.status.code(), c.status);
        EXPECT_EQ(visible(panel.out), visible(c.out));
        EXPECT_EQ(visible(panel.err), visible(c.err));
        if (c.status == 0) {
            // ASSERT leaves the whole test when the pointer is empty, because the next two lines
            // dereference it; the remaining cases then do not run.
            ASSERT_TRUE(flash);
            EXPECT_EQ(flash->chip(), c.chip);
            EXPECT_EQ(flash->size(), c.size);
        } else {
            // A refused action must leave the caller's pointer empty.
            EXPECT_FALSE(flash);
        }
        // Checked outside the branch because the size is reported even with exit 4, where the
        // assumed 0x200000 is expected.
        EXPECT_EQ(prepared.flash_size, c.size);
        MsrWrites writes;
        for (const auto& [msr, value] : panel.msr_writes()) {
            // Checking the address here lets the list below hold values alone.
            EXPECT_EQ(msr, chipset::MSR_BALL_OPTIONS);
            writes.push_back(value);
        }
        EXPECT_EQ(writes, c.writes);
        // The streamed front() is evaluated only when the check fails, so an empty fault list is
        // never read.
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
        // Holds for the exit 4 cases too: no path may return with interrupts left disabled.
        EXPECT_TRUE(panel.interrupts_enabled());
    }
}

// A start value of the register with the writes it must lead to, for chips that are all
// identified.
struct BallOptionsCase {
    const char* name;
    const Chip* chip;
    std::uint32_t ball_options;
    std::string out;  // in service mode
    std::vector<std::uint64_t> writes;
};

// Only bits 3:2 and bit 4 of MSR 0x51400015 change, the other bits go back as read, and each
// write happens only when its bits need changing.
TEST(PrepareDevice, OtherBallOptionBitsAreWrittenBackAsRead) {
    // The start values have many unrelated bits set, so a lost bit shows up. For 0xA5A5A5B4 the
    // low byte B4 has 01 in bits 3:2; clearing them gives B0, and clearing bit 4 then gives A0.
    // The 004B row starts with bit 4 clear and keeps its boot location, so it expects no write.
    const BallOptionsCase cases[] = {
        {"080A, boot location Reserved, GPIO20 option set", &SST49LF080A, 0xA5A5A5B4,
         "Primary Boot Location: Reserved\nPrimary Boot Location changed to LPC ROM.\nActivate GPIO20.\n",
         {0xA5A5A5B0, 0xA5A5A5A0}},
        {"080A, boot location Flash, GPIO20 option clear", &SST49LF080A, 0xFFFFFFE8,
         "Primary Boot Location: Flash\nPrimary Boot Location changed to LPC ROM.\n", {0xFFFFFFE0}},
        {"016C leaves the boot location, clears only bit 4", &SST49LF016C, 0xFFFFFFFF,
         "Primary Boot Location: Firmware Hub\nActivate GPIO20.\n", {0xFFFFFFEF}},
        {"004B, nothing to change", &SST49LF004B, 0xFFFFFFE4, "Primary Boot Location: Reserved\n", {}},
    };
    for (const BallOptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.chip = c.chip;
        config.ball_options = c.ball_options;
        TestPanel panel(config);
        PanelRun run(panel, false);
        RunPlan plan;
        // Needed for the expected texts, which include the lines printed in service mode only.
        plan.service_mode = true;
        plan.action = ACTION_INFO;
        std::unique_ptr<FlashBackend> flash;
        // Stops the test on a failure, before flash is dereferenced below.
        ASSERT_EQ(prepare_device(panel, plan, flash).status.code(), 0);
        EXPECT_EQ(visible(panel.out), visible(c.out));
        std::vector<std::uint64_t> writes;
        for (const auto& [msr, value] : panel.msr_writes()) {
            EXPECT_EQ(msr, chipset::MSR_BALL_OPTIONS);
            writes.push_back(value);
        }
        EXPECT_EQ(writes, c.writes) << "the high half is written as 0";
        // Rules out the read-only fallback, which has a null chip and can also come with status 0.
        EXPECT_NE(flash->chip(), nullptr);
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
    }
}

}  // namespace
}  // namespace vortane
