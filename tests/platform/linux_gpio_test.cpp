// GPIO20 on the Linux panel platform over a fake device root: the high bank of the CS5536's
// GPIO registers where its BAR1 puts them, each write in the erratum #36 form, and a refusal
// where the CS5536 has no usable bank.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_device_root.h"

namespace vortane::testing {
namespace {

// GPIO20 through the high bank, in the erratum #36 form: every write names all sixteen
// lines, the ones asked for as asked and every other one with the state read just before
// (set when high, clear when low), so no other line can change whatever the erratum does.
struct GpioWrite {
    const char* name;
    std::uint16_t port;      // the register looked at
    std::uint32_t current;   // its lines before the write
    bool high;               // GPIO20 driven high, else low
    std::uint32_t written;   // what reaches the register
};

const GpioWrite GPIO_WRITES[] = {
    // Output enable for GPIO20 with lines 16 and 17 enabled: 16, 17 and 20 set, the rest clear.
    {"EnableWithTwoOthersEnabled", 0x6184, 0x00000003, true, 0xFFEC0013},
    // GPIO20 low with 16 and 20 high: 16 stays named high, every low line named low.
    {"ClearWithLine16High", 0x6180, 0x00000011, false, 0xFFFE0001},
    // GPIO20 high with every other line high: all set, nothing cleared.
    {"SetWithAllOthersHigh", 0x6180, 0x0000FFEF, true, 0x0000FFFF},
    // GPIO20 low with every other line high: the others named high, 20 alone cleared.
    {"ClearWithAllOthersHigh", 0x6180, 0x0000FFFF, false, 0x0010FFEF},
    // GPIO20 low with everything low: only clears.
    {"ClearWithAllLow", 0x6180, 0x00000000, false, 0xFFFF0000},
    // A register whose high half reads the inverse (as the chip's do): only the low half counts.
    {"HighHalfOfTheReadIgnored", 0x6184, 0xFFEF0010, false, 0xFFEF0010},
};

class LinuxGpio : public ::testing::TestWithParam<GpioWrite> {};

TEST_P(LinuxGpio, NamesEveryOtherLineWithItsCurrentState) {
    FakeDeviceRoot root;
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    const GpioWrite& c = GetParam();
    root.put("dev/port", c.port, &c.current, 4);
    panel.platform.drive_gpio20(c.high);
    for (const std::uint16_t port : {std::uint16_t{0x6180}, std::uint16_t{0x6184}}) {
        std::uint32_t written = 0;
        root.get("dev/port", port, &written, 4);
        if (port == c.port) {
            EXPECT_EQ(written, c.written) << std::hex << written;
        }
        // No line is named both set and clear, and GPIO20 is named as asked.
        EXPECT_EQ((written & 0xFFFF) & (written >> 16), 0u) << std::hex << port;
        const std::uint32_t asked = port == 0x6184 || c.high ? 0x00000010u : 0x00100000u;
        EXPECT_EQ(written & asked, asked) << std::hex << port;
    }
    EXPECT_TRUE(panel.platform.refusals().empty());
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxGpio, ::testing::ValuesIn(GPIO_WRITES),
                         [](const ::testing::TestParamInfo<GpioWrite>& param) { return std::string(param.param.name); });

TEST(LinuxDevicesGpioBase, TheGpioRegistersFollowTheCs5536Bar1) {
    FakeDeviceRoot root;
    root.remove("sys/bus/pci/devices/0000:00:0f.0");
    root.add_pci_function("0000:00:0f.0", 0x1022, 0x2090, 0x6200);
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    panel.platform.drive_gpio20(true);
    EXPECT_EQ(root.byte("dev/port", 0x6284), 0x10);
    EXPECT_EQ(root.byte("dev/port", 0x6280), 0x10);
    EXPECT_EQ(root.byte("dev/port", 0x6184), 0x00) << "where the bank is on other panels";
    EXPECT_EQ(root.byte("dev/port", 0x6180), 0x00);
    EXPECT_TRUE(panel.platform.refusals().empty());
}

TEST(LinuxDevicesGpioBase, WithoutAUsableBankGpio20IsRefused) {
    FakeDeviceRoot root;
    root.remove("sys/bus/pci/devices/0000:00:0f.0");
    root.add_pci_function("0000:00:0f.0", 0x1022, 0x2090);  // no BAR1
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    const auto before = root.checksums();
    panel.platform.drive_gpio20(true);
    EXPECT_EQ(root.checksums(), before);
    EXPECT_EQ(panel.platform.refusals(), std::vector<std::string>{"GPIO20 driven high without a usable GPIO bank"});
}

}  // namespace
}  // namespace vortane::testing
