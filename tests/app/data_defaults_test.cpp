// The data type's defaults: the range and the default file name the run plan gets where the
// command line gave none, and the refusals on the way (one table, on the simulated panel,
// whose panel register gives the boot logo's name).

#include "app/data_defaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/run_plan.h"
#include "support/run_binary.h"
#include "support/sim_panel.h"

namespace vortane::testing {
namespace {

struct DefaultsCase {
    const char* name;
    DataType data_type;
    char pc_type;
    std::int32_t flash_size;
    std::uint16_t panel;          // the panel register (bits 3 to 5: the resolution code)
    std::int32_t given_offset;    // -1: not given
    std::int32_t given_length;    // 0: not given
    const char* given_name;       // nullptr: verify, save or update without a file name
    int status;
    std::int32_t offset;          // what the plan's range becomes (with a failure: as far as resolved)
    std::int32_t length;
    const char* file_name;        // the name the plan gets (none: nullptr)
    const char* error;            // the error after "\nERROR: ", or ""
};

constexpr std::int32_t M2 = 0x200000;

const DefaultsCase CASES[] = {
    {"BIOS on a TK310 with a VGA panel", DATA_BIOS, 'D', M2, 0x08, -1, 0, nullptr, 0, 0x1C0000, 0x40000, "0020#0.bio", ""},
    {"BIOS on a TK310 with a QVGA panel", DATA_BIOS, 'D', M2, 0x00, -1, 0, nullptr, 0, 0x1C0000, 0x40000, "0020#1.bio", ""},
    {"BIOS on a TKC310 of 1 MB", DATA_BIOS, 'F', 0x100000, 0x08, -1, 0, nullptr, 0, 0xC0000, 0x40000, "0023#0.bio", ""},
    {"BIOS of an unknown PC", DATA_BIOS, 0, M2, 0x08, -1, 0, nullptr, 3, 0x1C0000, 0x40000, nullptr,
     "can't determine file name for unknown PC type\n"},
    {"BIOS with a name and -o", DATA_BIOS, 0, M2, 0x08, 0x1000, 0, "b.rom", 0, 0x1000, 0x40000, "b.rom", ""},
    {"LOGO on a TK310, 800x600", DATA_LOGO, 'D', M2, 0x10, -1, 0, nullptr, 0, 0x190000, 0x30000, "tk3svga.rom", ""},
    {"LOGO on a TKC310 of 512 KB, unknown resolution", DATA_LOGO, 'F', 0x80000, 0x38, -1, 0, nullptr, 0, 0x10000,
     0x30000, "tc3logo.rom", ""},
    {"LOGO of an unknown PC", DATA_LOGO, 'X', M2, 0x08, -1, 0, nullptr, 3, 0x190000, 0x30000, nullptr,
     "can't determine file name for unknown PC type\n"},
    {"QX on a TK310", DATA_QX, 'D', M2, 0x08, -1, 0, "qx.bin", 0, 0, 0x180000, "qx.bin", ""},
    {"QX on a TKC310 of 1 MB: the PC type first", DATA_QX, 'F', 0x100000, 0x08, -1, 0, "qx.bin", 3, -1, 0, "qx.bin",
     "Data type QX is not supported on TKC310.\n"},
    {"QX on 1 MB", DATA_QX, 'D', 0x100000, 0x08, 0x100, 0, "qx.bin", 1, 0x100, 0, "qx.bin",
     "Data type QX is supported with 2 MB Flash size only.\n"},
    {"QX without a name", DATA_QX, 'D', M2, 0x08, -1, 0, nullptr, 1, 0, 0x180000, nullptr, "fname missing\n"},
    {"ALL with -o keeps the whole flash as its length", DATA_ALL, 0, 0x100000, 0x08, 0x10, 0, "a.bin", 0, 0x10,
     0x100000, "a.bin", ""},
    {"ALL without a name", DATA_ALL, 'D', M2, 0x08, -1, 0, nullptr, 1, 0, M2, nullptr, "fname missing\n"},
    {"PART keeps its range", DATA_PART, 'D', M2, 0x08, 0x2000, 0x100, "p.bin", 0, 0x2000, 0x100, "p.bin", ""},
};

TEST(DataDefaults, RangeAndFileNameOfEachDataType) {
    for (const DefaultsCase& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.panel = c.panel;
        TestPanel panel(config);
        PanelRun run(panel, false);
        RunPlan plan;
        plan.action = ACTION_SAVE;
        plan.data_type = c.data_type;
        plan.pc_type = c.pc_type;
        plan.flash_size = c.flash_size;
        plan.range = {FlashOffset{c.given_offset}, c.given_length};
        if (c.given_name != nullptr) plan.file_name = c.given_name;
        plan.file_name_needed = c.given_name == nullptr;

        const DataDefaults defaults = resolve_data_defaults(plan, panel);
        EXPECT_EQ(defaults.status.code(), c.status);
        EXPECT_EQ(panel.out, "");
        EXPECT_EQ(visible(panel.err), visible(*c.error == '\0' ? "" : std::string("\nERROR: ") + c.error));
        EXPECT_EQ(raw(defaults.range.start), c.offset);
        EXPECT_EQ(defaults.range.length, c.length);
        EXPECT_EQ(defaults.file_name, c.file_name ? std::optional<std::string>(c.file_name) : std::nullopt);
    }
}

TEST(DataDefaults, TheRangeTestRefusesARangePastTheFlashOnly) {
    TestPanel panel;
    PanelRun run(panel, false);
    EXPECT_EQ(check_in_flash({FlashOffset{0x1C0000}, 0x40000}, 0x200000).code(), 0);
    EXPECT_EQ(check_in_flash({FlashOffset{0}, 0x80000}, 0x80000).code(), 0);
    EXPECT_EQ(panel.err, "");
    EXPECT_EQ(check_in_flash({FlashOffset{0x1C0000}, 0x40001}, 0x200000).code(), 1);
    EXPECT_EQ(panel.err, "\nERROR: offset + length exceed Flash size\n");
}

}  // namespace
}  // namespace vortane::testing
