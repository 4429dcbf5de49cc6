// Start-up (A20, flat addressing), MSR read-modify-writes and GPIO20 on the simulated panel.
#include <gtest/gtest.h>

#include <vector>

#include "flash/hardware_access.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::PanelRun;
using testing::TestPanel;

// Counts the port accesses, so a test can tell what was touched.
class CountingPanel : public TestPanel {
public:
    using TestPanel::TestPanel;
    std::uint8_t port_in8(std::uint16_t port) override {
        if (port == 0x64) ++status_reads;
        return TestPanel::port_in8(port);
    }
    void port_out8(std::uint16_t port, std::uint8_t value) override {
        ++port_writes;
        TestPanel::port_out8(port, value);
    }
    int status_reads = 0;
    int port_writes = 0;
};

sim::SimConfig with(void (*change)(sim::SimConfig&)) {
    sim::SimConfig config;
    change(config);
    return config;
}

TEST(EnableA20, OpensA20ThroughTheKeyboardController) {
    CountingPanel panel;
    PanelRun run(panel, false);
    EXPECT_EQ(enable_a20(panel), 0);
    EXPECT_TRUE(panel.a20());
    EXPECT_TRUE(panel.interrupts_enabled());
}

TEST(EnableA20, InProtectedModeTouchesNothing) {
    CountingPanel panel(with([](sim::SimConfig& c) { c.protected_mode = true; }));
    PanelRun run(panel, false);
    panel.disable_interrupts();
    EXPECT_EQ(enable_a20(panel), 1);
    EXPECT_FALSE(panel.interrupts_enabled()) << "the interrupt flag is left alone";
    EXPECT_EQ(panel.status_reads + panel.port_writes, 0);
    EXPECT_FALSE(panel.a20());
}

TEST(EnableA20, BusyControllerGivesUpAfter65536Reads) {
    CountingPanel panel(with([](sim::SimConfig& c) { c.kbc_busy = true; }));
    PanelRun run(panel, false);
    panel.disable_interrupts();
    EXPECT_EQ(enable_a20(panel), 2);
    EXPECT_EQ(panel.status_reads, 65536);
    EXPECT_EQ(panel.port_writes, 0);
    EXPECT_TRUE(panel.interrupts_enabled());
    EXPECT_FALSE(panel.a20());
}

TEST(EnableFlatAddressing, MasksInterruptsAndNmiMeanwhileAndRestoresBoth) {
    for (const bool nmi_masked_before : {false, true}) {
        for (const bool interrupts_before : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "NMI masked " << nmi_masked_before << ", IF " << interrupts_before);
            TestPanel panel;
            PanelRun run(panel, false);
            ASSERT_EQ(enable_a20(panel), 0);
            panel.port_out8(0x70, nmi_masked_before ? 0x8D : 0x0D);
            if (!interrupts_before) panel.disable_interrupts();
            enable_flat_addressing(panel);
            EXPECT_TRUE(panel.flat_addressing());
            EXPECT_EQ(panel.nmi_masked(), nmi_masked_before);
            EXPECT_EQ(panel.interrupts_enabled(), interrupts_before);
            EXPECT_EQ(panel.port_in8(0x70) & 0x7F, 0x0D) << "the index bits pass unchanged";
            EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
            EXPECT_EQ(phys_read_byte(panel, PhysAddress{0xFFBC0000}), 0xBF) << "physical memory above 1 MB is reachable";
        }
    }
}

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

TEST(Msr, WriteClearsTheHighHalf) {
    TestPanel panel;
    PanelRun run(panel);
    EXPECT_EQ(panel.msr_value(MSR_BALL_OPTIONS), 0xFFFFFFFF00000010u);
    EXPECT_EQ(msr_read(panel, MSR_BALL_OPTIONS), 0x10u);
    msr_write(panel, MSR_BALL_OPTIONS, 0x12345678);
    EXPECT_EQ(panel.msr_value(MSR_BALL_OPTIONS), 0x12345678u);
}

TEST(Msr, RomWriteProtectOffClearsSixBitsOfThePropertyByteAndOnSetsBit58) {
    TestPanel panel(with([](sim::SimConfig& c) { c.rom_config = ~std::uint64_t{0}; }));
    PanelRun run(panel);
    ASSERT_TRUE(rom_write_protect_off(panel));
    EXPECT_EQ(panel.msr_value(MSR_ROM_REGION_CONFIG), 0x21FFFFFFFFFFFFFFu);
    ASSERT_TRUE(rom_write_protect_on(panel));
    EXPECT_EQ(panel.msr_value(MSR_ROM_REGION_CONFIG), 0x25FFFFFFFFFFFFFFu);
}

TEST(Gpio20, LowAndHighBothEnableTheOutput) {
    TestPanel panel;
    PanelRun run(panel);
    panel.port_out32(0x6180, 0x00000001);  // another line, which must stay as it is
    gpio20_low(panel);
    EXPECT_EQ(panel.gpio_output_value(), 0x0001u);
    EXPECT_EQ(panel.gpio_output_enable(), 0x0010u);
    gpio20_high(panel);
    EXPECT_EQ(panel.gpio_output_value(), 0x0011u);
    EXPECT_EQ(panel.gpio_output_enable(), 0x0010u);
    EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
}

}  // namespace
}  // namespace vortane
