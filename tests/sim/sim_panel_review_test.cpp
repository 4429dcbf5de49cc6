// The simulated panel's write protection as the chips see it: GPIO20 releases the flash only
// when it is both an output and high, whichever chip is fitted.
#include <gtest/gtest.h>

#include "flash/chip.h"
#include "support/sim_panel.h"

namespace vortane::sim {
namespace {

using testing::FRESH_CHIP_FILL;
using testing::PanelRun;
using testing::TestPanel;

constexpr std::uint16_t GPIO_OUTPUT_VALUE = 0x6180;
constexpr std::uint16_t GPIO_OUTPUT_ENABLE = 0x6184;
constexpr std::uint32_t GPIO20_SET = 0x00000010;

struct ChipCase {
    const char* name;
    ChipKind kind;
    const vortane::Chip& record;
};

TEST(SimPanelReview, ProgramOnlyWithGpio20BothOutputEnabledAndHigh) {
    const ChipCase chips[] = {
        {"sst49lf016c", ChipKind::Sst49lf016c, SST49LF016C},
        {"sst49lf080a", ChipKind::Sst49lf080a, SST49LF080A},
        {"sst49lf004b", ChipKind::Sst49lf004b, SST49LF004B},
    };
    for (const ChipCase& chip : chips) {
        for (const bool enabled : {false, true}) {
            for (const bool high : {false, true}) {
                SCOPED_TRACE(::testing::Message() << chip.name << ", output enabled " << enabled << ", high " << high);
                SimConfig config;
                config.chip = chip.kind;
                config.locks = 0;
                config.rom_config = 0;
                TestPanel panel(config);
                PanelRun run(panel);
                if (enabled) panel.port_out32(GPIO_OUTPUT_ENABLE, GPIO20_SET);
                if (high) panel.port_out32(GPIO_OUTPUT_VALUE, GPIO20_SET);
                const std::uint8_t zero = 0x00;
                const int result = chip::program(panel, chip.record, 0x100, &zero, 1) ? 1 : 0;
                const bool released = enabled && high;
                EXPECT_EQ(panel.chip().contents()[0x100], released ? 0x00 : FRESH_CHIP_FILL);
                EXPECT_EQ(panel.faults().size(), released ? 0u : 1u);
                // The status-register chip reports the refusal; a toggle-bit chip just does not go busy.
                if (chip.kind == ChipKind::Sst49lf016c) {
                    EXPECT_EQ(result, released ? 1 : 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vortane::sim
