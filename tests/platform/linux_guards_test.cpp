// The Linux panel platform's guards over a fake device root: each refusal ends a device-mode
// run exactly as on an ordinary PC (exit 3), after one line where a device is missing or
// refused, and leaves every file as it was; a later guard's device is not even looked at
// when an earlier guard refuses.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/main_routine.h"
#include "platform/fake_device_root.h"
#include "platform/linux_guards.h"

namespace vortane::testing {
namespace {

// Runs the whole program on the panel platform over an altered fake device root and compares it
// with the same run on the host platform. Each table case alters the root, takes checksums, then
// goes through run_on, which gathers both output streams and the exit code. The reference text
// comes from a live second run, so a changed host message needs no change here. The other tests
// cover a lock already held, a run that gets past the guards, and the two identification functions
// alone.
struct RunOutput {
    std::string out;
    std::string err;
    int exit_code;
};

// The Geode LX's cpuinfo with one piece exchanged for another (built by concatenation, since
// g++ 12 at -O3 warns of an overlap inside std::string::replace that cannot happen).
std::string geode_cpuinfo_with(std::string_view from, std::string_view to) {
    const std::string text = GEODE_LX_CPUINFO;
    const std::size_t at = text.find(from);
    // Without this check npos + from.size() would wrap to from.size() - 1 and give a garbled text,
    // so a case could pass for the wrong reason.
    if (at == std::string::npos) throw std::logic_error("no such piece in the cpuinfo text");
    return text.substr(0, at) + std::string(to) + text.substr(at + from.size());
}

RunOutput run_on(Platform& platform, CapturePlatform& console, const std::vector<const char*>& arguments) {
    std::vector<const char*> argv{"vortane"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int code = run_program(platform, static_cast<int>(argv.size()), argv.data());
    return {console.out, console.err, code};
}

// What the host platform (an ordinary PC) shows for the same run.
RunOutput on_ordinary_pc(const std::vector<const char*>& arguments) {
    CapturePlatform host;
    return run_on(host, host, arguments);
}

struct GuardCase {
    const char* name;
    std::function<void(FakeDeviceRoot&)> prepare;
    const char* line;  // the line before the host's output, "" for none
    bool lock_taken;   // the guards passed and the run's lock file was created
};

// GUARD_CASES keeps a pointer into this string, so it must be defined above the table, to be
// initialised before it, and must not change.
const std::string NO_MSR_LINE =
    "vortane: can't open /dev/cpu/0/msr: No such file or directory; load the msr module (modprobe msr)\n";

const GuardCase GUARD_CASES[] = {
    {"OrdinaryPc", [](FakeDeviceRoot& r) { r.write("proc/cpuinfo", ORDINARY_PC_CPUINFO); }, "", false},
    // An earlier refusal leaves the later guards' devices unread: no line for them.
    {"OrdinaryPcWithoutPciOrMsr",
     [](FakeDeviceRoot& r) {
         r.write("proc/cpuinfo", ORDINARY_PC_CPUINFO);
         r.remove("sys");
         r.remove("dev/cpu");
     },
     "", false},
    {"GeodeGx", [](FakeDeviceRoot& r) {
         r.write("proc/cpuinfo", geode_cpuinfo_with("model\t\t: 10", "model\t\t: 5"));
     }, "", false},
    {"GeodeLxWithoutMsrFlag", [](FakeDeviceRoot& r) {
         r.write("proc/cpuinfo", geode_cpuinfo_with(" msr ", " "));
     }, "", false},
    {"NoCpuinfo", [](FakeDeviceRoot& r) { r.remove("proc/cpuinfo"); },
     "vortane: can't read /proc/cpuinfo: No such file or directory\n", false},
    {"GeodeWithoutCs5536",
     [](FakeDeviceRoot& r) {
         r.remove("sys/bus/pci/devices/0000:00:0f.0");
         // With the MSR device gone too, a missing-device line would appear if the MSR guard ran;
         // the empty line expected below shows that the PCI guard stops the run first.
         r.remove("dev/cpu");
     },
     "", false},
    {"GeodeWithoutHostBridge", [](FakeDeviceRoot& r) { r.remove("sys/bus/pci/devices/0000:00:01.0"); }, "", false},
    {"NoPciDevices", [](FakeDeviceRoot& r) { r.remove("sys"); },
     "vortane: can't read /sys/bus/pci/devices: No such file or directory\n", false},
    {"WrongMsrIdentity", [](FakeDeviceRoot& r) { r.set_msr(0x51400000, 0x5DF400); }, "", false},
    {"MissingMsrDevice", [](FakeDeviceRoot& r) { r.remove("dev/cpu/0/msr"); }, NO_MSR_LINE.c_str(), false},
    {"MissingMemDevice", [](FakeDeviceRoot& r) { r.remove("dev/mem"); },
     "vortane: can't open /dev/mem: No such file or directory; this kernel has no /dev/mem\n", true},
    {"NoCmosDevice", [](FakeDeviceRoot& r) { r.remove("dev/nvram"); r.remove("sys/bus/nvmem"); },
     "vortane: can't open /dev/nvram: No such file or directory; load the nvram module (modprobe nvram)\n", true},
    {"NoRunDirectory", [](FakeDeviceRoot& r) { r.remove("run"); },
     "vortane: can't open /run/vortane.lock: No such file or directory\n", false},
};

class GuardRefusal : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardRefusal, EndsAsOnAnOrdinaryPcAndChangesNoFile) {
    const GuardCase& guard = GetParam();
    FakeDeviceRoot root;
    guard.prepare(root);
    // Taken after prepare and before the panel is built, so a change made while building it counts
    // as well.
    const auto before = root.checksums();
    FakePanel panel(root);

    const RunOutput run = run_on(panel.platform, panel.console, {"i", "bios"});
    const RunOutput pc = on_ordinary_pc({"i", "bios"});

    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, pc.out);
    EXPECT_EQ(run.err, guard.line + pc.err);
    EXPECT_FALSE(panel.platform.on_panel());
    auto after = root.checksums();
    // Once the lock has been taken there is one new, empty file, whose entry is removed before the
    // comparison. In the other cases the entry stays in, so a lock file created too early fails
    // the test.
    if (guard.lock_taken) {
        EXPECT_EQ(read_file(root.file("run/vortane.lock")), "");
        after.erase(root.file("run/vortane.lock"));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(panel.kernel.memory_locks, 0);
    EXPECT_EQ(panel.kernel.reboots, 0);
}

INSTANTIATE_TEST_SUITE_P(Linux, GuardRefusal, ::testing::ValuesIn(GUARD_CASES),
                         [](const ::testing::TestParamInfo<GuardCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(LinuxGuards, ASecondRunAtTheSameTimeIsRefused) {
    FakeDeviceRoot root;
    root.write("run/vortane.lock", "");
    // A flock belongs to the open file description, so this separate open conflicts with the
    // platform's own even within one process. LOCK_NB turns an unexpected holder into a failure
    // instead of a hang.
    const int holder = ::open(root.file("run/vortane.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto before = root.checksums();
    FakePanel panel(root);

    const RunOutput run = run_on(panel.platform, panel.console, {"i", "bios"});

    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "vortane: another vortane is running (/run/vortane.lock is locked)\n" +
                           on_ordinary_pc({"i", "bios"}).err);
    EXPECT_EQ(root.checksums(), before);
    ::close(holder);
}

TEST(LinuxGuards, TheCs5536IsFoundByItsIdsInAnySlotAndTheRunGetsPastThePcType) {
    FakeDeviceRoot root;
    root.remove("sys/bus/pci/devices/0000:00:0f.0");
    root.add_pci_function("0000:00:12.0", 0x1022, 0x2090, FAKE_GPIO_BASE);
    const std::string signature = "Holmgrenn + Vestal  Anlagen-Regeltechnik D";
    // The offset in dev/mem is the physical address; this text there lets the run get past its PC
    // type check.
    root.put("dev/mem", 0xFE000, signature.data(), signature.size());
    FakePanel panel(root);

    const RunOutput run = run_on(panel.platform, panel.console, {"i", "bios"});

    EXPECT_TRUE(panel.platform.on_panel());
    EXPECT_EQ(run.err.find("This PC type is not supported"), std::string::npos) << run.err;
    EXPECT_EQ(panel.kernel.memory_locks, 1);
}

TEST(LinuxGuards, CpuinfoOfTheFirstProcessorDecides) {
    EXPECT_TRUE(cpuinfo_is_geode_lx(GEODE_LX_CPUINFO));
    EXPECT_FALSE(cpuinfo_is_geode_lx(ORDINARY_PC_CPUINFO));
    EXPECT_FALSE(cpuinfo_is_geode_lx(ORDINARY_PC_CPUINFO + GEODE_LX_CPUINFO));
    EXPECT_FALSE(cpuinfo_is_geode_lx(""));
    // 15 ends in the wanted 5, so the value must be compared whole; likewise msrx below begins
    // with msr but is a different flag.
    EXPECT_FALSE(cpuinfo_is_geode_lx(geode_cpuinfo_with("family\t: 5", "family\t: 15")));
    EXPECT_FALSE(cpuinfo_is_geode_lx(geode_cpuinfo_with(" msr ", " msrx ")));
}

// Bits 0 to 7 may be anything, so 0x5DF500 and 0x5DF5FF pass, while 0x5DF600 differs in the bits
// above. The last value has the same low 32 bits as the first and only bit 32 added, so a
// comparison cut to 32 bits would wrongly accept it.
TEST(LinuxGuards, TheIdentityIgnoresOnlyTheRevisionByte) {
    EXPECT_TRUE(is_cs5536_identity(0x5DF500));
    EXPECT_TRUE(is_cs5536_identity(0x5DF5FF));
    EXPECT_FALSE(is_cs5536_identity(0x5DF600));
    EXPECT_FALSE(is_cs5536_identity(0x1005DF500ull));
}

}  // namespace
}  // namespace vortane::testing
