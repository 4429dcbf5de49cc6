// The simulated panel's write protection as the chips see it: GPIO20 releases the flash only
// when it is both an output and high, whichever chip is fitted.
#include <gtest/gtest.h>

#include "flash/sst49lf004b.h"
#include "flash/sst49lf016c.h"
#include "flash/sst49lf080a.h"
#include "support/sim_panel.h"

namespace vortane::sim {
namespace {

using testing::FRESH_CHIP_FILL;
using testing::PanelRun;
using testing::TestPanel;

constexpr std::uint16_t GPIO_OUTPUT_VALUE = 0x6180;
constexpr std::uint16_t GPIO_OUTPUT_ENABLE = 0x6184;
constexpr std::uint32_t GPIO20_SET = 0x00000010;

struct Chip {
    const char* name;
    ChipKind kind;
    int (*program)(std::int32_t, const std::uint8_t*, std::uint16_t);
};

TEST(SimPanelReview, ProgramOnlyWithGpio20BothOutputEnabledAndHigh) {
    const Chip chips[] = {
        {"sst49lf016c", ChipKind::Sst49lf016c, sst49lf016c::chip_program},
        {"sst49lf080a", ChipKind::Sst49lf080a, sst49lf080a::chip_program},
        {"sst49lf004b", ChipKind::Sst49lf004b, sst49lf004b::chip_program},
    };
    for (const Chip& chip : chips) {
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
                const int result = chip.program(0x100, &zero, 1);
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
