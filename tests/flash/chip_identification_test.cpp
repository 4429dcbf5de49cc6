// identify_flash on the simulated panel: driver order, boot-location switch, GPIO20 option,
// the unsupported chip.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/process_exit.h"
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

using MsrWrites = std::vector<std::uint64_t>;  // values written to MSR 0x51400015, in order

struct IdentificationCase {
    const char* name;
    std::function<void(sim::SimConfig&)> panel;
    bool service_mode;
    Action action;
    std::string out;
    std::string err;
    FlashMode mode;
    std::int32_t size;
    MsrWrites writes;
    std::optional<int> exit_code;
};

const char* const UNSUPPORTED_ID_LINE = "Manufacturer and Device ID found (JEDEC ID registers): ffh ffh\n";
const char* const UNSUPPORTED_ERROR = "\nERROR: Flash type is not supported\n";

TEST(IdentifyFlash, Cases) {
    const IdentificationCase cases[] = {
        {"016C first, GPIO20 option cleared",
         [](sim::SimConfig&) {}, false, ACTION_INFO, "", "", FLASH_MODE_SST49LF016C, 0x200000, {0x0}, {}},
        {"016C leaves a Firmware Hub boot location alone",
         [](sim::SimConfig& c) { c.ball_options = 0x1C; }, true, ACTION_INFO,
         "Primary Boot Location: Firmware Hub\nActivate GPIO20.\n", "", FLASH_MODE_SST49LF016C, 0x200000, {0x0C}, {}},
        {"080A after the switch to LPC ROM",
         [](sim::SimConfig& c) { c.chip = ChipKind::Sst49lf080a; c.ball_options = 0x1C; }, false, ACTION_INFO,
         "Primary Boot Location changed to LPC ROM.\n", "", FLASH_MODE_SST49LF080A, 0x100000, {0x10, 0x00}, {}},
        {"080A already on LPC ROM, GPIO20 option already clear",
         [](sim::SimConfig& c) { c.chip = ChipKind::Sst49lf080a; c.ball_options = 0x00; }, true, ACTION_INFO,
         "Primary Boot Location: LPC ROM\n", "", FLASH_MODE_SST49LF080A, 0x100000, {}, {}},
        {"004B second, in any boot location",
         [](sim::SimConfig& c) { c.chip = ChipKind::Sst49lf004b; c.ball_options = 0x08; }, true, ACTION_INFO,
         "Primary Boot Location: Flash\n", "", FLASH_MODE_SST49LF004B, 0x80000, {}, {}},
        {"016C through the JEDEC ID registers alone",
         [](sim::SimConfig& c) { c.chip = ChipKind::None; c.jedec_manufacturer = 0xBF; c.jedec_device = 0x5C; },
         false, ACTION_INFO, "", "", FLASH_MODE_SST49LF016C, 0x200000, {0x0}, {}},
        {"016C read-ID blocked by the ROM write protection, JEDEC registers blank",
         [](sim::SimConfig& c) { c.jedec_manufacturer = 0xFF; c.jedec_device = 0xFF; }, false, ACTION_DUMP,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\nAssumed Flash size: 200000h bytes\n",
         UNSUPPORTED_ERROR, FLASH_MODE_MEMORY, 0x200000, {0x0}, {}},
        {"016C read-ID with the ROM write protection off",
         [](sim::SimConfig& c) { c.jedec_manufacturer = 0xFF; c.jedec_device = 0xFF; c.rom_config = 0; }, false,
         ACTION_DUMP, "", "", FLASH_MODE_SST49LF016C, 0x200000, {0x0}, {}},
        {"no chip, dump goes on read-only",
         [](sim::SimConfig& c) { c.chip = ChipKind::None; c.ball_options = 0x14; }, false, ACTION_DUMP,
         "Primary Boot Location changed to LPC ROM.\n" + std::string(UNSUPPORTED_ID_LINE) +
             "(Only read access is possible.)\nAssumed Flash size: 200000h bytes\n",
         UNSUPPORTED_ERROR, FLASH_MODE_MEMORY, 0x200000, {0x10, 0x00}, {}},
        {"no chip, erase ends with exit 4 before the GPIO20 step",
         [](sim::SimConfig& c) { c.chip = ChipKind::None; }, false, ACTION_ERASE,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\n", UNSUPPORTED_ERROR,
         FLASH_MODE_MEMORY, 0x200000, {}, 4},
        {"no chip, update ends with exit 4",
         [](sim::SimConfig& c) { c.chip = ChipKind::None; }, false, ACTION_UPDATE,
         std::string(UNSUPPORTED_ID_LINE) + "(Only read access is possible.)\n", UNSUPPORTED_ERROR,
         FLASH_MODE_MEMORY, 0x200000, {}, 4},
    };
    for (const IdentificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        c.panel(config);
        TestPanel panel(config);
        PanelRun run(panel);
        settings().service_mode = c.service_mode;
        settings().action = c.action;
        std::optional<int> exit_code;
        try {
            identify_flash();
        } catch (const ProcessExit& exit) {
            exit_code = exit.code;
        }
        EXPECT_EQ(visible(panel.out), visible(c.out));
        EXPECT_EQ(visible(panel.err), visible(c.err));
        EXPECT_EQ(settings().flash_mode, c.mode);
        EXPECT_EQ(settings().flash_size, c.size);
        EXPECT_EQ(exit_code, c.exit_code);
        MsrWrites writes;
        for (const auto& [msr, value] : panel.msr_writes()) {
            EXPECT_EQ(msr, MSR_BALL_OPTIONS);
            writes.push_back(value);
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
        EXPECT_TRUE(panel.interrupts_enabled());
    }
}

}  // namespace
}  // namespace vortane
