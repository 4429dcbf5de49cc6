// The DOS-style platform's hardware operations as bus sequences: each port and MSR access in
// its order, on a bus that records them, and their effect on the simulated panel (A20, flat
// addressing, the ROM write protection, the ball options, GPIO20, the CMOS, the reset).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::PanelRun;
using testing::TestPanel;
using Trace = std::vector<std::string>;

// The host's stand-in bus with every access recorded: "o8 70 40", "i16 ac1e", "rd 1808",
// "wr 51400015 0000000012345678". The keyboard controller reads ready, the CMOS index 0x0D
// (the NMI unmasked), MSR 0x1808 reads
// rom_config, 0x51400015 ball_options; the processor is in real mode.
class RecordingBus : public HostPlatform {
public:
    bool protected_mode() override { return false; }
    // Recorded among the port accesses, so the trace shows the segment load falling between the
    // masking and unmasking of the NMI.
    void load_flat_segment() override { trace.emplace_back("flat"); }
    std::uint8_t port_in8(std::uint16_t port) override {
        trace.push_back("i8 " + hex(port));
        // Port 0x64 answers 0, so a wait for the controller ends at its first read; bit 7 of port
        // 0x70, the NMI mask, reads clear.
        return port == 0x64 ? 0x00 : port == 0x70 ? 0x0D : 0xFF;
    }
    void port_out8(std::uint16_t port, std::uint8_t value) override { trace.push_back("o8 " + hex(port) + " " + hex(value, 2)); }
    std::uint16_t port_in16(std::uint16_t port) override {
        trace.push_back("i16 " + hex(port));
        return 0x0018;
    }
    void port_out16(std::uint16_t port, std::uint16_t value) override { trace.push_back("o16 " + hex(port) + " " + hex(value, 4)); }
    std::uint32_t port_in32(std::uint16_t port) override {
        trace.push_back("i32 " + hex(port));
        return 0;
    }
    void port_out32(std::uint16_t port, std::uint32_t value) override { trace.push_back("o32 " + hex(port) + " " + hex(value, 8)); }
    std::uint64_t rdmsr(std::uint32_t msr) override {
        trace.push_back("rd " + hex(msr));
        // Every MSR other than 0x1808 answers with ball_options. Writes are only recorded, so a
        // later read still gives the preset value.
        return msr == 0x1808 ? rom_config : ball_options;
    }
    void wrmsr(std::uint32_t msr, std::uint64_t value) override {
        trace.push_back("wr " + hex(msr) + " " + hex(value, 16));
    }
    std::uint8_t phys_read8(PhysAddress address) override {
        // Counted rather than traced, since a BIOS read makes 65536 of these. The returned byte is
        // the low byte of the address, so 0xF1234 gives 0x34 and a byte stored at the wrong offset
        // can be told.
        ++phys_reads;
        last_phys_read = raw(address);
        if (phys_reads == 1) first_phys_read = raw(address);
        return static_cast<std::uint8_t>(raw(address));
    }

    // All ones on top show which bits an operation clears, and the uneven low half shows that it
    // passes through: lifting the protection turns the top byte 0xFF into 0x21 and leaves
    // 12345678.
    std::uint64_t rom_config = 0xFFFFFFFF12345678ull;
    std::uint64_t ball_options = 0xFFFFFFFF0000001Cull;
    Trace trace;
    int phys_reads = 0;
    std::uint32_t first_phys_read = 0;
    std::uint32_t last_phys_read = 0;

private:
    static std::string hex(std::uint64_t value, int digits = 1) {
        // Room for the 16 digits of a 64-bit value and the terminator. digits is a minimum width
        // filled with zeros: the value 1 at width 2 gives "01", while port 0x6184 at width 1 still
        // gives all four digits.
        char text[24];
        std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
        return text;
    }
};

// operation may hold checks of its own on a returned value; expected is the complete trace, so an
// empty one means that no port or MSR is touched.
struct SequenceCase {
    const char* name;
    std::function<void(Platform&)> operation;
    Trace expected;
};

const SequenceCase SEQUENCES[] = {
    {"Gpio20High", [](Platform& p) { p.drive_gpio20(true); }, {"o32 6184 00000010", "o32 6180 00000010"}},
    {"Gpio20Low", [](Platform& p) { p.drive_gpio20(false); }, {"o32 6184 00000010", "o32 6180 00100000"}},
    {"PanelRegister", [](Platform& p) { EXPECT_EQ(p.read_panel_register(), 0x0018); },
     {"o16 ac1c fc53", "o16 ac1c 0202", "i16 ac1e"}},
    {"Reset", [](Platform& p) { p.reset(); }, {"o8 92 01"}},
    {"LiftRomWriteProtection", [](Platform& p) { EXPECT_TRUE(p.set_rom_write_protection(false)); },
     {"rd 1808", "wr 1808 21ffffff12345678"}},
    {"SetRomWriteProtection", [](Platform& p) { EXPECT_TRUE(p.set_rom_write_protection(true)); },
     {"rd 1808", "wr 1808 ffffffff12345678"}},
    {"ReadBallOptions",
     [](Platform& p) {
         std::uint32_t value = 0;
         EXPECT_TRUE(p.read_ball_options(value));
         EXPECT_EQ(value, 0x1Cu) << "the low half";
     },
     {"rd 51400015"}},
    {"WriteBallOptions", [](Platform& p) { EXPECT_TRUE(p.write_ball_options(0x12345678)); },
     {"wr 51400015 0000000012345678"}},
    {"PhysicalAddressing", [](Platform& p) { EXPECT_EQ(p.prepare_physical_addressing(), PhysicalAddressing::Ready); },
     {"i8 64", "o8 64 d1", "i8 64", "o8 60 df", "i8 64", "i8 70", "o8 70 8d", "flat", "i8 70", "o8 70 0d"}},
    {"InterruptsHeld", [](Platform& p) { InterruptsOff quiet(p); }, {}},
};

class PortLevelSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PortLevelSequence, IsThePanelsPortAndMsrSequence) {
    RecordingBus bus;
    GetParam().operation(bus);
    EXPECT_EQ(bus.trace, GetParam().expected);
    EXPECT_TRUE(bus.interrupts_enabled());
}

// The prefix makes these cases the suite Bus/PortLevelSequence, apart from the plain tests below,
// whose suite is PortLevelSequence. The two have different fixture classes, which googletest
// doesn't let one suite mix.
INSTANTIATE_TEST_SUITE_P(Bus, PortLevelSequence, ::testing::ValuesIn(SEQUENCES),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) { return std::string(param.param.name); });

TEST(PortLevelSequence, TheCmosClearWritesEachLocationsIndexThenZeroFrom40To7E) {
    RecordingBus bus;
    bus.clear_cmos();
    Trace expected;
    // 63 locations with two writes each: 0x40 gives "o8 70 40" and then "o8 71 00". Every index is
    // below 0x80, so bit 7 of port 70, the NMI mask, stays clear.
    for (unsigned i = 0x40; i <= 0x7E; ++i) {
        char index[16];
        std::snprintf(index, sizeof index, "o8 70 %02x", i);
        expected.emplace_back(index);
        expected.emplace_back("o8 71 00");
    }
    EXPECT_EQ(bus.trace, expected);
}

TEST(PortLevelSequence, TheSystemBiosIsReadByteByByteFromF0000) {
    RecordingBus bus;
    std::array<std::uint8_t, Platform::SYSTEM_BIOS_SIZE> area{};
    bus.read_system_bios(area);
    EXPECT_EQ(bus.phys_reads, 0x10000);
    EXPECT_EQ(bus.first_phys_read, 0xF0000u);
    EXPECT_EQ(bus.last_phys_read, 0xFFFFFu);
    EXPECT_EQ(area[0x1234], 0x34);
    EXPECT_TRUE(bus.trace.empty()) << "no port";
}

TEST(PortLevelSequence, InterruptsAreHeldFromCliToSti) {
    RecordingBus bus;
    {
        InterruptsOff quiet(bus);
        EXPECT_FALSE(bus.interrupts_enabled());
    }
    EXPECT_TRUE(bus.interrupts_enabled());
}

// ---- On the simulated panel -----------------------------------------------------------------

// Counts the port accesses, so a test can tell what was touched.
class CountingPanel : public TestPanel {
public:
    using TestPanel::TestPanel;
    std::uint8_t port_in8(std::uint16_t port) override {
        // Of the byte reads only those of the controller's status port count, which measures how
        // long a wait lasted; byte writes count for any port.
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

// change is a plain function pointer, so the lambdas passed in can't capture; settings they don't
// touch keep the SimConfig defaults.
sim::SimConfig with(void (*change)(sim::SimConfig&)) {
    sim::SimConfig config;
    change(config);
    return config;
}

TEST(EnableA20, OpensA20ThroughTheKeyboardController) {
    CountingPanel panel;
    PanelRun run(panel, false);
    EXPECT_EQ(panel.enable_a20(), PhysicalAddressing::Ready);
    EXPECT_TRUE(panel.a20());
    EXPECT_TRUE(panel.interrupts_enabled());
}

TEST(EnableA20, InProtectedModeTouchesNothing) {
    CountingPanel panel(with([](sim::SimConfig& c) { c.protected_mode = true; }));
    PanelRun run(panel, false);
    // Off beforehand, so that leaving the flag alone and turning it on give different results.
    panel.disable_interrupts();
    EXPECT_EQ(panel.enable_a20(), PhysicalAddressing::ProtectedMode);
    EXPECT_FALSE(panel.interrupts_enabled()) << "the interrupt flag is left alone";
    EXPECT_EQ(panel.status_reads + panel.port_writes, 0);
    EXPECT_FALSE(panel.a20());
}

TEST(EnableA20, BusyControllerGivesUpAfter65536Reads) {
    CountingPanel panel(with([](sim::SimConfig& c) { c.kbc_busy = true; }));
    PanelRun run(panel, false);
    // Off beforehand, so the enabled flag at the end comes from the timeout path itself, in
    // contrast to the protected mode path, which leaves it off.
    panel.disable_interrupts();
    EXPECT_EQ(panel.enable_a20(), PhysicalAddressing::ControllerTimedOut);
    EXPECT_EQ(panel.status_reads, 65536);
    EXPECT_EQ(panel.port_writes, 0);
    EXPECT_TRUE(panel.interrupts_enabled());
    EXPECT_FALSE(panel.a20());
}

TEST(PreparePhysicalAddressing, LoadsTheFlatSegmentOnlyOnceA20IsOpen) {
    struct Case {
        const char* name;
        void (*change)(sim::SimConfig&);
        PhysicalAddressing result;
    };
    const Case cases[] = {
        {"real mode", [](sim::SimConfig&) {}, PhysicalAddressing::Ready},
        {"protected mode", [](sim::SimConfig& c) { c.protected_mode = true; }, PhysicalAddressing::ProtectedMode},
        {"busy controller", [](sim::SimConfig& c) { c.kbc_busy = true; }, PhysicalAddressing::ControllerTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPanel panel(with(c.change));
        PanelRun run(panel, false);
        EXPECT_EQ(panel.prepare_physical_addressing(), c.result);
        EXPECT_EQ(panel.flat_addressing(), c.result == PhysicalAddressing::Ready);
        EXPECT_EQ(panel.a20(), c.result == PhysicalAddressing::Ready);
        // front() is evaluated only when the check fails, so it is never called on an empty list.
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
    }
}

TEST(EnableFlatAddressing, MasksInterruptsAndNmiMeanwhileAndRestoresBoth) {
    for (const bool nmi_masked_before : {false, true}) {
        for (const bool interrupts_before : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "NMI masked " << nmi_masked_before << ", IF " << interrupts_before);
            TestPanel panel;
            PanelRun run(panel, false);
            ASSERT_EQ(panel.enable_a20(), PhysicalAddressing::Ready);
            // Both values select index 0x0D; they differ in bit 7, which masks the NMI.
            panel.port_out8(0x70, nmi_masked_before ? 0x8D : 0x0D);
            if (!interrupts_before) panel.disable_interrupts();
            panel.enable_flat_addressing();
            EXPECT_TRUE(panel.flat_addressing());
            EXPECT_EQ(panel.nmi_masked(), nmi_masked_before);
            EXPECT_EQ(panel.interrupts_enabled(), interrupts_before);
            EXPECT_EQ(panel.port_in8(0x70) & 0x7F, 0x0D) << "the index bits pass unchanged";
            EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
            EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBC0000}), 0xBF) << "physical memory above 1 MB is reachable";
        }
    }
}

TEST(BallOptions, WriteClearsTheHighHalf) {
    TestPanel panel;
    PanelRun run(panel);
    // The MSR holds 64 bits and the write takes 32: the ones in the high half must become zeros,
    // not be carried over from the old value.
    EXPECT_EQ(panel.msr_value(0x51400015), 0xFFFFFFFF00000010u);
    std::uint32_t value = 0;
    EXPECT_TRUE(panel.read_ball_options(value));
    EXPECT_EQ(value, 0x10u);
    EXPECT_TRUE(panel.write_ball_options(0x12345678));
    EXPECT_EQ(panel.msr_value(0x51400015), 0x12345678u);
}

TEST(RomWriteProtection, LiftingClearsSixBitsOfThePropertyByteAndSettingSetsBit58) {
    // Starting from all ones makes every cleared bit visible: 0xFF & 0x21 = 0x21 in the top byte.
    // Setting the protection afterwards adds only bit 58, 0x21 | 0x04 = 0x25, so it doesn't bring
    // the other five bits back.
    TestPanel panel(with([](sim::SimConfig& c) { c.rom_config = ~std::uint64_t{0}; }));
    PanelRun run(panel);
    const MsrOutcome lifted = panel.set_rom_write_protection(false);
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted.msr, 0x1808u);
    EXPECT_EQ(panel.msr_value(0x1808), 0x21FFFFFFFFFFFFFFu);
    ASSERT_TRUE(panel.set_rom_write_protection(true));
    EXPECT_EQ(panel.msr_value(0x1808), 0x25FFFFFFFFFFFFFFu);
}

TEST(Gpio20, LowAndHighBothEnableTheOutput) {
    TestPanel panel;
    PanelRun run(panel);
    panel.port_out32(0x6180, 0x00000001);  // another line, which must stay as it is
    panel.drive_gpio20(false);
    // Bit 0 is the other line and bit 4 is GPIO20, so 0x0001 here means GPIO20 low, and 0x0011
    // further down means both high.
    EXPECT_EQ(panel.gpio_output_value(), 0x0001u);
    EXPECT_EQ(panel.gpio_output_enable(), 0x0010u);
    panel.drive_gpio20(true);
    EXPECT_EQ(panel.gpio_output_value(), 0x0011u);
    EXPECT_EQ(panel.gpio_output_enable(), 0x0010u);
    EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
}

TEST(ClearCmos, ClearsLocations40To7EOnly) {
    TestPanel panel;
    PanelRun run(panel, false);
    panel.clear_cmos();
    for (unsigned i = 0; i < 128; ++i) {
        // 0x55 is what the simulated CMOS holds beforehand; location 0x7F, just past the range,
        // must still hold it.
        EXPECT_EQ(panel.cmos()[i], i >= 0x40 && i <= 0x7E ? 0x00 : 0x55) << "CMOS location " << std::hex << i;
    }
    EXPECT_FALSE(panel.nmi_masked());
    EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
}

TEST(ResetSystem, WritesTheFastResetBit) {
    TestPanel panel;
    PanelRun run(panel, false);
    EXPECT_FALSE(panel.reset_requested());
    panel.reset();
    EXPECT_TRUE(panel.reset_requested());
}

}  // namespace
}  // namespace vortane
