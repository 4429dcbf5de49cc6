// The Linux panel platform over a fake device root, once its guards have passed: each access
// reaches its device file at the right offset with the right width, everything outside the
// allowlists is refused and recorded without touching a file, the CMOS clear writes exactly
// nvram's bytes of addresses 0x40 to 0x7E, and the reset asks the kernel for a restart.

#include <gtest/gtest.h>

#include <functional>

#include "flash/platform_id.h"
#include "platform/fake_device_root.h"

namespace vortane::testing {
namespace {

class LinuxDevices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(panel_.platform.on_panel()) << panel_.console.err; }
    LinuxPanelPlatform& hw() { return panel_.platform; }

    FakeDeviceRoot root_;
    FakePanel panel_{root_};
};

TEST_F(LinuxDevices, MemoryReadsAndWritesTheMappedWindowsAtTheirPhysicalAddresses) {
    const std::uint8_t bios_bytes[] = {0x11, 0x22};
    root_.put("dev/mem", 0xF0000, bios_bytes, 1);
    root_.put("dev/mem", 0xFFFFF, bios_bytes + 1, 1);
    const std::uint8_t top = 0xEA;
    root_.put("dev/mem", 0xFFFFFFF0, &top, 1);

    EXPECT_EQ(hw().phys_read8(PhysAddress{0xF0000}), 0x11);
    EXPECT_EQ(hw().phys_read8(PhysAddress{0xFFFFF}), 0x22);
    EXPECT_EQ(hw().phys_read8(PhysAddress{0xFFFFFFF0}), 0xEA);
    hw().phys_write8(PhysAddress{0xFFA00002}, 0x5A);  // lowest register window's first lock register
    hw().phys_write8(PhysAddress{0xFFFFFFFF}, 0xA5);
    EXPECT_EQ(root_.byte("dev/mem", 0xFFA00002), 0x5A);
    EXPECT_EQ(root_.byte("dev/mem", 0xFFFFFFFF), 0xA5);
    EXPECT_TRUE(hw().refusals().empty());
}

TEST_F(LinuxDevices, MsrsAreEightBytesAtOffsetMsrNumber) {
    EXPECT_EQ(hw().rdmsr(0x1808), FAKE_ROM_CONFIG);
    EXPECT_EQ(hw().rdmsr(0x51400015), FAKE_BALL_OPTIONS);
    hw().wrmsr(0x51400015, 0x1122334455667788ull);
    hw().wrmsr(0x1808, 0x2100000012345678ull);
    EXPECT_EQ(root_.msr(0x51400015), 0x1122334455667788ull);
    EXPECT_EQ(root_.msr(0x1808), 0x2100000012345678ull);
    EXPECT_EQ(root_.msr(0x51400015 + 8), 0u);  // nothing past the eight bytes
}

TEST_F(LinuxDevices, PortsAreReadAndWrittenAtOffsetPortWithTheirWidth) {
    const std::uint8_t panel_register[] = {0x18, 0x00};
    root_.put("dev/port", 0xAC1E, panel_register, 2);
    hw().port_out16(0xAC1C, 0xFC53);
    EXPECT_EQ(root_.byte("dev/port", 0xAC1C), 0x53);
    EXPECT_EQ(root_.byte("dev/port", 0xAC1D), 0xFC);
    EXPECT_EQ(root_.byte("dev/port", 0xAC1E), 0x18);  // the index write stayed in its two bytes
    EXPECT_EQ(hw().port_in16(0xAC1E), 0x0018);
    EXPECT_EQ(hw().port_in8(0xAC1E), 0x18);
    EXPECT_TRUE(hw().refusals().empty());
}

// GPIO20 through the high bank: every write names all sixteen lines, read back first
// (CS5536 erratum #36), so lines other than GPIO20 keep their state.
TEST_F(LinuxDevices, GpioWritesAreReadModifyWriteOfTheHighBank) {
    const std::uint32_t enabled = 0x00000003;  // lines 16 and 17 outputs already
    root_.put("dev/port", 0x6184, &enabled, 4);
    const std::uint32_t values = 0x00000011;   // lines 16 and 20 high
    root_.put("dev/port", 0x6180, &values, 4);

    hw().port_out32(0x6184, 0x00000010);
    hw().port_out32(0x6180, 0x00100000);
    std::uint32_t enable_written = 0, value_written = 0;
    root_.get("dev/port", 0x6184, &enable_written, 4);
    root_.get("dev/port", 0x6180, &value_written, 4);
    EXPECT_EQ(enable_written, 0x00000013u);  // sets 20 and keeps 16, 17
    EXPECT_EQ(value_written, 0xFFFE0000u);   // clears 20 and what is clear, not line 16
    EXPECT_TRUE(hw().refusals().empty());
}

TEST(LinuxDevicesGpioBase, TheGpioRegistersFollowTheCs5536Bar1) {
    FakeDeviceRoot root;
    root.remove("sys/bus/pci/devices/0000:00:0f.0");
    root.add_pci_function("0000:00:0f.0", 0x1022, 0x2090, 0x6200);
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    const auto before = root.checksums();
    panel.platform.port_out32(0x6184, 0x10);
    EXPECT_EQ(root.checksums(), before);
    ASSERT_EQ(panel.platform.refusals().size(), 1u);
    EXPECT_EQ(panel.platform.refusals()[0], "32-bit write of 0x10 to port 0x6184");
    panel.platform.port_out32(0x6284, 0x10);
    EXPECT_EQ(root.byte("dev/port", 0x6284), 0x10);
}

struct Refusal {
    const char* name;
    std::function<void(Platform&)> access;
    const char* recorded;  // "" when the access is dropped by design, without a record
};

const Refusal REFUSALS[] = {
    {"MsrWriteElsewhere", [](Platform& p) { p.wrmsr(0x1810, 1); }, "write of 0x0000000000000001 to MSR 0x00001810"},
    {"MsrWriteToTheIdentity", [](Platform& p) { p.wrmsr(0x51400000, 0); },
     "write of 0x0000000000000000 to MSR 0x51400000"},
    {"MsrReadElsewhere", [](Platform& p) { (void)p.rdmsr(0x10); }, "read of MSR 0x00000010"},
    {"WriteToTheBiosArea", [](Platform& p) { p.phys_write8(PhysAddress{0xF0000}, 0); },
     "write of 0x00 to physical address 0x000f0000"},
    {"WriteBelowTheFlashWindow", [](Platform& p) { p.phys_write8(PhysAddress{0xFF9FFFFF}, 0x12); },
     "write of 0x12 to physical address 0xff9fffff"},
    {"ReadOutsideTheWindows", [](Platform& p) { EXPECT_EQ(p.phys_read8(PhysAddress{0x100000}), 0xFF); },
     "read of physical address 0x00100000"},
    {"ReadJustBelowTheBiosArea", [](Platform& p) { EXPECT_EQ(p.phys_read8(PhysAddress{0xEFFFF}), 0xFF); },
     "read of physical address 0x000effff"},
    {"ResetControlRegister", [](Platform& p) { p.port_out8(0xCF9, 0x06); }, "8-bit write of 0x6 to port 0x0cf9"},
    {"SystemControlOtherBits", [](Platform& p) { p.port_out8(0x92, 0x02); },
     "write of 0x02 to the system control port"},
    {"KeyboardControllerPulse", [](Platform& p) { p.port_out8(0x64, 0xFE); }, ""},
    {"PastThePanelRegisters", [](Platform& p) { p.port_out16(0xAC1F, 0x1234); },
     "16-bit write of 0x1234 to port 0xac1f"},
    {"GpioByteWrite", [](Platform& p) { p.port_out8(0x6180, 0x10); }, "8-bit write of 0x10 to port 0x6180"},
    {"OtherGpioRegister", [](Platform& p) { p.port_out32(0x6188, 0x10); }, "32-bit write of 0x10 to port 0x6188"},
    {"LowGpioBank", [](Platform& p) { p.port_out32(0x6100, 0x10); }, "32-bit write of 0x10 to port 0x6100"},
    {"ClockInTheCmos", [](Platform& p) { p.port_out8(0x70, 0x00); p.port_out8(0x71, 0x00); },
     "write of 0x00 to CMOS address 0x00"},
    {"LastCmosByte", [](Platform& p) { p.port_out8(0x70, 0x7F); p.port_out8(0x71, 0x00); },
     "write of 0x00 to CMOS address 0x7f"},
    {"PortRead", [](Platform& p) { EXPECT_EQ(p.port_in8(0x80), 0xFF); }, "8-bit read of port 0x0080"},
};

class LinuxAllowlist : public ::testing::TestWithParam<Refusal> {};

TEST_P(LinuxAllowlist, RefusesAndRecordsWithoutTouchingAFile) {
    FakeDeviceRoot root;
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    const auto before = root.checksums();
    GetParam().access(panel.platform);
    EXPECT_EQ(root.checksums(), before);
    const std::string expected = GetParam().recorded;
    if (expected.empty()) {
        EXPECT_TRUE(panel.platform.refusals().empty());
    } else {
        ASSERT_EQ(panel.platform.refusals().size(), 1u);
        EXPECT_EQ(panel.platform.refusals()[0], expected);
    }
    EXPECT_EQ(panel.kernel.reboots, 0);
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxAllowlist, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(LinuxDevices, TheCmosClearWritesExactlyNvramsBytesOfAddresses0x40To0x7E) {
    clear_cmos_locations(hw());
    const std::string nvram = read_file(root_.file("dev/nvram"));
    ASSERT_EQ(nvram.size(), NVRAM_SIZE);
    for (std::size_t offset = 0; offset < nvram.size(); ++offset) {
        const std::size_t address = offset + FileDevices::NVRAM_FIRST_ADDRESS;
        const char expected = address >= 0x40 && address <= 0x7E ? '\0' : '\x55';
        EXPECT_EQ(nvram[offset], expected) << "CMOS address " << address;
    }
    EXPECT_TRUE(hw().refusals().empty());
}

TEST_F(LinuxDevices, TheResetAsksTheKernelAndWritesNoPort) {
    const auto before = root_.checksums();
    reset_system(hw());
    EXPECT_EQ(panel_.kernel.reboots, 1);
    EXPECT_EQ(root_.checksums(), before);
}

TEST_F(LinuxDevices, InterruptsOffRunsRealTimeUntilOnAndTheKeyboardControllerIsLeftAlone) {
    EXPECT_EQ(panel_.kernel.memory_locks, 1);
    const auto before = root_.checksums();
    EXPECT_FALSE(hw().protected_mode());
    hw().disable_interrupts();
    EXPECT_FALSE(hw().interrupts_enabled());
    EXPECT_EQ(hw().port_in8(0x64) & 0x02, 0);  // ready, without a read of the controller
    hw().port_out8(0x64, 0xD1);
    hw().port_out8(0x60, 0xDF);
    hw().port_out8(0x70, 0x8D);
    EXPECT_EQ(hw().port_in8(0x70), 0x8D);
    hw().load_flat_segment();
    hw().enable_interrupts();
    EXPECT_EQ(panel_.kernel.realtime_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(root_.checksums(), before);
    EXPECT_TRUE(hw().refusals().empty());
}

}  // namespace
}  // namespace vortane::testing

namespace vortane::testing {
namespace {

// A pipe opens for reading and writing but takes no write at an offset.
TEST(LinuxDevicesNvram, ACmosClearThatFailsSaysSoOnce) {
    FakeDeviceRoot root;
    root.remove("dev/nvram");
    ASSERT_EQ(::mkfifo(root.file("dev/nvram").c_str(), 0600), 0);
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel()) << panel.console.err;
    clear_cmos_locations(panel.platform);
    EXPECT_EQ(panel.console.err, "vortane: can't write /dev/nvram: Illegal seek\n");
}

}  // namespace
}  // namespace vortane::testing

namespace vortane::testing {
namespace {

// The console is the host's in every call, the guards run or not: a call left to the
// interface's default would lose the terminal checks, busy-wait the beep pauses and write
// every progress figure into a pipe or a file on its own.
TEST(LinuxConsole, EveryConsoleCallReachesTheHost) {
    FakeDeviceRoot root;
    FakePanel panel(root);
    Platform& hw = panel.platform;
    for (const bool terminal : {false, true}) {
        panel.console.input_terminal = terminal;
        panel.console.output_terminal = !terminal;
        EXPECT_EQ(hw.input_is_terminal(), terminal);
        EXPECT_EQ(hw.output_is_terminal(), !terminal);
    }
    panel.console.now_ms = 0;
    hw.sleep_ms(500);
    EXPECT_EQ(panel.console.now_ms, 500u) << "a sleep, not a wait on the clock";
    panel.console.set_keys("y");
    EXPECT_TRUE(hw.key_waiting());
    EXPECT_EQ(hw.read_key(), 'y');
    hw.write_out("out", 3);
    hw.write_err("err", 3);
    EXPECT_EQ(panel.console.both, "outerr");
    hw.flush_progress();
    EXPECT_EQ(panel.console.progress_flushes, 1) << "a figure into a pipe or a file is held back on the host";
}

}  // namespace
}  // namespace vortane::testing
