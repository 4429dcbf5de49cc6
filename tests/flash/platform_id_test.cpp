// PC type and panel register on the simulated panel (the CMOS clearing and the reset are the
// platform's: tests/platform/port_level_platform_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/maker_signature.h"
#include "flash/platform_id.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::PanelRun;
using testing::TestPanel;

// at counts from the start of the BIOS area at 0xF0000. Without a letter the panel has no
// signature, whatever at says.
sim::SimConfig signature(std::optional<char> letter, std::uint32_t at) {
    sim::SimConfig config;
    config.pc_type = letter;
    config.signature_at = at;
    return config;
}

TEST(IdentifyPcType, LetterAfterTheSignature) {
    struct Case {
        const char* name;
        sim::SimConfig config;
        bool result;
        char pc_type;
    };
    // The letter sits directly behind the signature. With the signature at 0xFFD6 it falls on
    // 0xFFFF, the area's last byte; one byte later it is outside and the result is 0. An
    // unsupported letter such as E is still returned, since is_supported_pc_type judges it
    // separately.
    const Case cases[] = {
        {"TK310/410", signature('D', 0xE000), true, 'D'},
        {"TKC310 at the start of the area", signature('F', 0), true, 'F'},
        {"letter in the last byte", signature('F', 0xFFD6), true, 'F'},
        {"letter beyond the area", signature('F', 0xFFD7), false, 0},
        {"another letter", signature('E', 0x1234), false, 'E'},
        {"no signature", signature(std::nullopt, 0xE000), false, 0},
    };
    for (const Case& c : cases) {
        TestPanel panel(c.config);
        // The run starts without A20 and flat addressing, so a read above 1 MB would be recorded
        // as a fault and fail the check below.
        PanelRun run(panel, false);
        const char pc_type = identify_pc_type(panel);
        EXPECT_EQ(is_supported_pc_type(pc_type), c.result) << c.name;
        EXPECT_EQ(pc_type, c.pc_type) << c.name;
        EXPECT_TRUE(panel.faults().empty()) << c.name;
    }
}

// A BIOS area with a second signature laid in behind the first.
class TwoSignaturesPanel : public TestPanel {
public:
    // The base panel lays in the first signature, at 0x8000 with the letter F; the override adds
    // the second one, 0x1000 further on.
    TwoSignaturesPanel() : TestPanel(signature('F', 0x8000)) {}
    std::uint8_t phys_read8(PhysAddress physical) override {
        const std::uint32_t address = raw(physical);
        const std::uint32_t second = 0xF0000 + 0x9000;
        if (address >= second && address < second + MAKER_SIGNATURE_LENGTH) {
            return static_cast<std::uint8_t>(MAKER_SIGNATURE[address - second]);
        }
        // A letter different from the first one's makes the result tell which signature was used.
        if (address == second + MAKER_SIGNATURE_LENGTH) return 'D';
        return TestPanel::phys_read8(physical);
    }
};

TEST(IdentifyPcType, FirstOccurrenceWins) {
    TwoSignaturesPanel panel;
    PanelRun run(panel, false);
    EXPECT_EQ(identify_pc_type(panel), 'F');
}

TEST(PanelRegister, ResolutionCode) {
    struct Case {
        std::uint16_t value;
        bool qvga;
    };
    // In the two QVGA values bits 5:3 are 0, while 0xFFC7 has the other bits set; in the other two
    // values bits 4:3 are set. Bits outside that field must not sway the answer.
    for (const Case c : {Case{0x0018, false}, Case{0x0007, true}, Case{0x0038, false}, Case{0xFFC7, true}}) {
        sim::SimConfig config;
        config.panel = c.value;
        TestPanel panel(config);
        PanelRun run(panel, false);
        EXPECT_EQ(panel.read_panel_register(), c.value);
        EXPECT_EQ(is_qvga_panel(panel), c.qvga) << std::hex << c.value;
        // The text behind an EXPECT is built only when it fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
    }
}

}  // namespace
}  // namespace vortane
