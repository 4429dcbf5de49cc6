// The Linux panel platform over a fake device root, once its guards have passed: each hardware
// operation reaches its device file at the right offset with the right width and touches
// nothing else, memory outside the allowlists is refused and recorded without touching a file,
// the CMOS clear writes exactly the CMOS file's bytes of addresses 0x40 to 0x7E, and the reset
// asks the system for a restart.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>

#include "platform/fake_device_root.h"
#include "platform/linux_orderly_reboot.h"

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

TEST_F(LinuxDevices, TheBallOptionsAndTheRomProtectionAreEightBytesAtOffsetMsrNumber) {
    std::uint32_t ball_options = 0;
    EXPECT_TRUE(hw().read_ball_options(ball_options));
    EXPECT_EQ(ball_options, FAKE_BALL_OPTIONS);
    root_.set_msr(0x51400015, 0x1122334455667788ull);
    EXPECT_TRUE(hw().read_ball_options(ball_options));
    EXPECT_EQ(ball_options, 0x55667788u) << "the low half";
    EXPECT_TRUE(hw().write_ball_options(0x12345678));
    EXPECT_EQ(root_.msr(0x51400015), 0x0000000012345678ull) << "the high half written as 0";

    EXPECT_TRUE(hw().set_rom_write_protection(false));
    EXPECT_EQ(root_.msr(0x1808), FAKE_ROM_CONFIG & 0x21FFFFFFFFFFFFFFull);
    root_.set_msr(0x1808, 0x2100000012345678ull);
    EXPECT_TRUE(hw().set_rom_write_protection(true));
    EXPECT_EQ(root_.msr(0x1808), 0x2500000012345678ull);
    EXPECT_EQ(root_.msr(0x51400015 + 8), 0u);  // nothing past the eight bytes
    EXPECT_EQ(root_.msr(0x1808 + 8), 0u);
    EXPECT_TRUE(hw().refusals().empty());
}

TEST_F(LinuxDevices, ThePanelRegisterIsReadThroughTheVirtualRegistersSixteenBitsWide) {
    const std::uint8_t panel_register[] = {0x18, 0x00};
    root_.put("dev/port", 0xAC1E, panel_register, 2);
    EXPECT_EQ(hw().read_panel_register(), 0x0018);
    EXPECT_EQ(root_.byte("dev/port", 0xAC1C), 0x02) << "the register's index written last";
    EXPECT_EQ(root_.byte("dev/port", 0xAC1D), 0x02);
    EXPECT_EQ(root_.byte("dev/port", 0xAC1E), 0x18);  // the index writes stayed in their two bytes
    EXPECT_TRUE(hw().refusals().empty());
}

TEST_F(LinuxDevices, TheSystemBiosAreaIsReadFromItsMappedWindow) {
    const std::uint8_t bios_bytes[] = {0x11, 0x22};
    root_.put("dev/mem", 0xF0000, bios_bytes, 1);
    root_.put("dev/mem", 0xFFFFF, bios_bytes + 1, 1);
    std::array<std::uint8_t, Platform::SYSTEM_BIOS_SIZE> area{};
    hw().read_system_bios(area);
    EXPECT_EQ(area[0], 0x11);
    EXPECT_EQ(area[0xFFFF], 0x22);
    EXPECT_EQ(area[0x8000], 0x00);
    EXPECT_TRUE(hw().refusals().empty());
}

// Each hardware operation changes its own device and nothing else: the ports it names (the
// others of dev/port keep their bytes), the MSR file, the CMOS file, or nothing at all.
struct Reach {
    const char* name;
    std::function<void(Platform&)> operation;
    std::vector<std::string> changed;  // files that may change
    std::uint16_t first_port = 0, port_count = 0;  // the ports that may change
};

const Reach REACHES[] = {
    {"PhysicalAddressing", [](Platform& p) { EXPECT_EQ(p.prepare_physical_addressing(), PhysicalAddressing::Ready); }, {}},
    {"InterruptsHeld", [](Platform& p) { InterruptsOff quiet(p); }, {}},
    {"SystemBios", [](Platform& p) { std::array<std::uint8_t, Platform::SYSTEM_BIOS_SIZE> area; p.read_system_bios(area); }, {}},
    {"PanelRegister", [](Platform& p) { (void)p.read_panel_register(); }, {"dev/port"}, 0xAC1C, 2},
    {"BallOptionsRead", [](Platform& p) { std::uint32_t v = 0; EXPECT_TRUE(p.read_ball_options(v)); }, {}},
    {"BallOptionsWrite", [](Platform& p) { EXPECT_TRUE(p.write_ball_options(0)); }, {"dev/cpu/0/msr"}},
    {"RomProtectionLifted", [](Platform& p) { EXPECT_TRUE(p.set_rom_write_protection(false)); }, {"dev/cpu/0/msr"}},
    {"Gpio20High", [](Platform& p) { p.drive_gpio20(true); }, {"dev/port"}, 0x6180, 8},
    {"Gpio20Low", [](Platform& p) { p.drive_gpio20(false); }, {"dev/port"}, 0x6180, 8},
    {"CmosClear", [](Platform& p) { p.clear_cmos(); }, {NVMEM_CMOS}},
    {"Reset", [](Platform& p) { p.reset(); }, {}},
};

class LinuxReach : public ::testing::TestWithParam<Reach> {};

TEST_P(LinuxReach, ChangesItsOwnDeviceAndNothingElse) {
    const Reach& c = GetParam();
    FakeDeviceRoot root;
    std::vector<std::uint8_t> ports(0x10000);
    for (std::size_t i = 0; i < ports.size(); ++i) ports[i] = static_cast<std::uint8_t>(i * 7 + 1);
    root.put("dev/port", 0, ports.data(), ports.size());
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    auto before = root.checksums();
    const std::uint64_t ball_options = root.msr(0x51400015);
    c.operation(panel.platform);
    auto after = root.checksums();
    for (const std::string& changed : c.changed) {
        before.erase(root.file(changed));
        after.erase(root.file(changed));
    }
    EXPECT_EQ(after, before);
    std::vector<std::uint8_t> ports_after(ports.size());
    root.get("dev/port", 0, ports_after.data(), ports_after.size());
    for (std::size_t port = 0; port < ports.size(); ++port) {
        if (port >= c.first_port && port < std::size_t{c.first_port} + c.port_count) continue;
        EXPECT_EQ(ports_after[port], ports[port]) << "port 0x" << std::hex << port;
    }
    if (std::string(c.name) == "RomProtectionLifted") {
        EXPECT_EQ(root.msr(0x51400015), ball_options);
    }
    EXPECT_TRUE(panel.platform.refusals().empty());
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxReach, ::testing::ValuesIn(REACHES),
                         [](const ::testing::TestParamInfo<Reach>& param) { return std::string(param.param.name); });

struct Refusal {
    const char* name;
    std::function<void(Platform&)> access;
    const char* recorded;  // "" when the access is dropped by design, without a record
};

const Refusal REFUSALS[] = {
    {"WriteToTheBiosArea", [](Platform& p) { p.phys_write8(PhysAddress{0xF0000}, 0); },
     "write of 0x00 to physical address 0x000f0000"},
    {"WriteBelowTheFlashWindow", [](Platform& p) { p.phys_write8(PhysAddress{0xFF9FFFFF}, 0x12); },
     "write of 0x12 to physical address 0xff9fffff"},
    {"ReadOutsideTheWindows", [](Platform& p) { EXPECT_EQ(p.phys_read8(PhysAddress{0x100000}), 0xFF); },
     "read of physical address 0x00100000"},
    {"ReadJustBelowTheBiosArea", [](Platform& p) { EXPECT_EQ(p.phys_read8(PhysAddress{0xEFFFF}), 0xFF); },
     "read of physical address 0x000effff"},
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

// The CMOS goes through the rtc-cmos nvmem file where there is one, /dev/nvram only where
// there is not; either way exactly the bytes of addresses 0x40 to 0x7E become 0, whatever the
// checksum at 0x2E/0x2F holds, and the other file is left alone.
struct CmosFile {
    const char* name;
    bool nvmem_present;
    const char* written;
    const char* untouched;  // nullptr when it does not exist
    char fill;
};

const CmosFile CMOS_FILES[] = {
    {"ThroughNvmem", true, "sys/bus/nvmem/devices/cmos_nvram0/nvmem", "dev/nvram", '\x66'},
    {"ThroughNvramWithoutNvmem", false, "dev/nvram", nullptr, '\x55'},
};

class LinuxCmos : public ::testing::TestWithParam<CmosFile> {};

TEST_P(LinuxCmos, TheClearWritesExactlyTheBytesOfAddresses0x40To0x7E) {
    const CmosFile& c = GetParam();
    FakeDeviceRoot root;
    if (!c.nvmem_present) root.remove("sys/bus/nvmem");
    const std::uint8_t broken_checksum[] = {0xDE, 0xAD};  // of 0x10-0x2D it is not
    root.put(c.written, 0x2E - FileDevices::CMOS_FILE_FIRST_ADDRESS, broken_checksum, 2);
    std::string expected = read_file(root.file(c.written));
    for (std::size_t address = 0x40; address <= 0x7E; ++address) {
        expected[address - FileDevices::CMOS_FILE_FIRST_ADDRESS] = '\0';
    }
    const std::string other_before = c.untouched ? read_file(root.file(c.untouched)) : "";
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel()) << panel.console.err;

    panel.platform.clear_cmos();

    const std::string after = read_file(root.file(c.written));
    ASSERT_EQ(after.size(), NVRAM_SIZE);
    for (std::size_t offset = 0; offset < after.size(); ++offset) {
        EXPECT_EQ(after[offset], expected[offset]) << "CMOS address " << offset + FileDevices::CMOS_FILE_FIRST_ADDRESS;
    }
    EXPECT_EQ(after[0x40 - 1 - FileDevices::CMOS_FILE_FIRST_ADDRESS], c.fill);
    EXPECT_EQ(after[0x7F - FileDevices::CMOS_FILE_FIRST_ADDRESS], c.fill);
    if (c.untouched) {
        EXPECT_EQ(read_file(root.file(c.untouched)), other_before);
    }
    EXPECT_EQ(panel.console.err, "");
    EXPECT_TRUE(panel.platform.refusals().empty());
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxCmos, ::testing::ValuesIn(CMOS_FILES),
                         [](const ::testing::TestParamInfo<CmosFile>& param) { return std::string(param.param.name); });

TEST(LinuxCmosOpen, TheNvmemFileAloneIsEnough) {
    FakeDeviceRoot root;
    root.remove("dev/nvram");
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel()) << panel.console.err;
    panel.platform.clear_cmos();
    EXPECT_EQ(root.byte(NVMEM_CMOS, 0x40 - FileDevices::CMOS_FILE_FIRST_ADDRESS), 0);
    EXPECT_EQ(panel.console.err, "");
}

TEST(LinuxCmosOpen, AnNvmemFileThatCannotBeOpenedIsNamedAndNothingStaysOpen) {
    FakeDeviceRoot root;
    root.remove(NVMEM_CMOS);
    root.make_dirs(NVMEM_CMOS);  // a directory: opening it for writing fails with EISDIR
    FakePanel panel(root);
    EXPECT_FALSE(panel.platform.on_panel());
    EXPECT_EQ(panel.console.err,
              "vortane: can't open /sys/bus/nvmem/devices/cmos_nvram0/nvmem: Is a directory\n");
    EXPECT_EQ(panel.kernel.memory_locks, 0);
}

// The reset asks the system first: its reboot program (found in the system's directories under
// the root, never through PATH) hands the request to init; the kernel's restart comes only
// when there is none, it fails, or the process outlives the shutdown's time.
struct RebootCase {
    const char* name;
    const char* program_at;  // nullptr: no reboot program
    int exit_status;
    std::vector<std::string> kernel_calls;
};

const RebootCase REBOOT_CASES[] = {
    {"AskedThenOutlivedTheShutdown", "sbin/reboot", 0, {"await 20", "reboot"}},
    {"FoundInUsrSbin", "usr/sbin/reboot", 0, {"await 20", "reboot"}},
    {"FoundInBin", "bin/reboot", 0, {"await 20", "reboot"}},
    {"Refused", "sbin/reboot", 1, {"reboot"}},
    {"Absent", nullptr, 0, {"reboot"}},
};

class LinuxReset : public ::testing::TestWithParam<RebootCase> {};

TEST_P(LinuxReset, AsksTheSystemAndFallsBackToTheKernelWritingNoPort) {
    const RebootCase& c = GetParam();
    FakeDeviceRoot root;
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel());
    if (c.program_at) {
        const std::string program = root.file(c.program_at);
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        // It records its arguments and environment next to the root's run/ directory.
        write_file(program, "#!/bin/sh\necho \"args=$#:$*\" >> " + root.file("run/reboot.log") +
                                "\nenv >> " + root.file("run/reboot.log") + "\nexit " +
                                std::to_string(c.exit_status) + "\n");
        ::chmod(program.c_str(), 0755);
    }
    const std::string decoy = root.file("usr/local/sbin/reboot");
    std::filesystem::create_directories(std::filesystem::path(decoy).parent_path());
    write_file(decoy, "#!/bin/sh\ntouch " + root.file("run/decoy-ran") + "\n");
    ::chmod(decoy.c_str(), 0755);
    const std::string port_before = read_file(root.file("dev/port"));

    panel.platform.reset();

    EXPECT_EQ(panel.kernel.restart_calls, c.kernel_calls);
    EXPECT_EQ(read_file(root.file("dev/port")), port_before);
    EXPECT_FALSE(std::filesystem::exists(root.file("run/decoy-ran")));
    if (c.program_at) {
        const std::string log = read_file(root.file("run/reboot.log"));
        EXPECT_EQ(log.substr(0, log.find('\n')), "args=0:");
        EXPECT_NE(log.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << log;
    }
}

// A reboot program that does not finish in its time, or ends by a signal, has not taken the
// request: it is ended and the kernel restarts the machine.
TEST(LinuxRebootProgram, OneThatHangsIsEndedAndCountsAsRefused) {
    TempDir root;
    std::filesystem::create_directories(root.file("sbin"));
    write_file(root.file("sbin/reboot"), "#!/bin/sh\necho $$ > " + root.file("pid") + "\nexec sleep 30\n");
    ::chmod(root.file("sbin/reboot").c_str(), 0755);
    EXPECT_EQ(ask_system_to_reboot(root.path(), 1), RebootRequest::Refused);
    const std::string pid = read_file(root.file("pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the program was left running";
}

TEST(LinuxRebootProgram, OneEndedByASignalCountsAsRefused) {
    TempDir root;
    std::filesystem::create_directories(root.file("usr/bin"));
    write_file(root.file("usr/bin/reboot"), "#!/bin/sh\nkill -TERM $$\n");
    ::chmod(root.file("usr/bin/reboot").c_str(), 0755);
    EXPECT_EQ(ask_system_to_reboot(root.path(), 5), RebootRequest::Refused);
    EXPECT_EQ(ask_system_to_reboot(root.path() + "/nothing-here", 5), RebootRequest::Absent);
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxReset, ::testing::ValuesIn(REBOOT_CASES),
                         [](const ::testing::TestParamInfo<RebootCase>& param) { return std::string(param.param.name); });

TEST_F(LinuxDevices, InterruptsHeldRunRealTimeUntilReleasedAndAddressingIsTheKernels) {
    EXPECT_EQ(panel_.kernel.memory_locks, 1);
    const auto before = root_.checksums();
    EXPECT_EQ(hw().prepare_physical_addressing(), PhysicalAddressing::Ready);
    EXPECT_TRUE(panel_.kernel.realtime_calls.empty()) << "A20 and flat addressing take no hold";
    {
        InterruptsOff quiet(hw());
        EXPECT_EQ(panel_.kernel.realtime_calls, (std::vector<bool>{true}));
    }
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
    root.remove("sys/bus/nvmem");
    root.remove("dev/nvram");
    ASSERT_EQ(::mkfifo(root.file("dev/nvram").c_str(), 0600), 0);
    FakePanel panel(root);
    ASSERT_TRUE(panel.platform.on_panel()) << panel.console.err;
    panel.platform.clear_cmos();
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
