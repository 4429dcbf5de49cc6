// MSRs the kernel refuses (no msr module, lockdown, msr.allow_writes=off): the operation's
// outcome says which access of which MSR failed, with the system's error in errno; a read of
// the ball options that failed gives 0 and leaves them unwritable until they are read again,
// and the ROM write protection's read-modify-write never writes a value built from a failed
// read.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "platform/fake_device_root.h"

namespace vortane::testing {
namespace {

// The fake root's devices, with the kernel refusing chosen MSR accesses.
class RefusingMsrs : public PanelDevices {
public:
    explicit RefusingMsrs(PanelDevices& inner) : inner_(inner) {}

    // Empty refuses nothing, since an empty optional equals no MSR number. Reads and writes are
    // chosen apart, one MSR each, so a test can let a read-modify-write get through its read and
    // fail at its write.
    std::optional<std::uint32_t> refuse_read;
    std::optional<std::uint32_t> refuse_write;
    int error = EIO;

    bool read_cpuinfo(std::string& text) override { return inner_.read_cpuinfo(text); }
    bool read_pci_functions(std::vector<PciFunction>& functions) override { return inner_.read_pci_functions(functions); }
    bool read_pci_bar1(std::size_t index, std::uint64_t& start) override { return inner_.read_pci_bar1(index, start); }
    bool read_msr(std::uint32_t msr, std::uint64_t& value) override {
        if (refuse_read == msr) {
            // errno carries the reason to the caller, and the access stops here, so the fake MSR
            // keeps its value.
            errno = error;
            return false;
        }
        return inner_.read_msr(msr, value);
    }
    bool open_for_writing(const std::vector<MemoryWindow>& windows, const std::vector<PortRange>& ports) override {
        return inner_.open_for_writing(windows, ports);
    }
    bool write_msr(std::uint32_t msr, std::uint64_t value) override {
        if (refuse_write == msr) {
            errno = error;
            return false;
        }
        return inner_.write_msr(msr, value);
    }
    std::uint8_t read_memory(PhysAddress address) override { return inner_.read_memory(address); }
    void write_memory(PhysAddress address, std::uint8_t value) override { inner_.write_memory(address, value); }
    std::uint32_t port_in(std::uint16_t port, int width_bytes) override { return inner_.port_in(port, width_bytes); }
    void port_out(std::uint16_t port, std::uint32_t value, int width_bytes) override {
        inner_.port_out(port, value, width_bytes);
    }
    bool write_cmos(std::uint8_t address, std::uint8_t value) override { return inner_.write_cmos(address, value); }
    void hold_processor(bool on) override { inner_.hold_processor(on); }
    void reboot() override { inner_.reboot(); }
    const std::string& problem() const override { return inner_.problem(); }

private:
    // Not owned: the wrapped devices must outlive this object, which LinuxMsrFailure ensures by
    // declaring files_ before devices_.
    PanelDevices& inner_;
};

// The declaration order is the construction order: files_ needs root_ and kernel_, devices_ wraps
// files_, and platform_ works through console_ and devices_. Moving a member up would hand it
// references to objects not yet built.
class LinuxMsrFailure : public ::testing::Test {
protected:
    // The guards run here while nothing is refused yet, so a refusal set in a test body meets only
    // the operations under test. If on_panel() fails, the body is not run.
    void SetUp() override { ASSERT_TRUE(platform_.on_panel()) << console_.err; }

    FakeDeviceRoot root_;
    CapturePlatform console_;
    RecordingKernel kernel_;
    FileDevices files_{root_.root(), make_file_port_access(root_.file("dev/port")), kernel_};
    RefusingMsrs devices_{files_};
    LinuxPanelPlatform platform_{console_, devices_};
};

TEST_F(LinuxMsrFailure, AFailedReadGivesZeroAndTheBallOptionsAreNotWrittenUntilReadAgain) {
    devices_.refuse_read = 0x51400015;
    // A nonzero start shows that the failed read really stores 0 rather than leaving the variable
    // alone.
    std::uint32_t value = 0x5A5A5A5A;
    errno = 0;
    MsrOutcome outcome = platform_.read_ball_options(value);
    EXPECT_EQ(outcome.fault, MsrFault::Read);
    EXPECT_EQ(outcome.msr, 0x51400015u);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(value, 0u);

    // refuse_write is empty, so the device would have taken this write. The platform turns it away
    // itself and must put EIO back into errno, which is cleared here.
    errno = 0;
    outcome = platform_.write_ball_options(0x12345678);
    EXPECT_EQ(outcome.fault, MsrFault::Write);
    EXPECT_EQ(outcome.msr, 0x51400015u);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(root_.msr(0x51400015), FAKE_BALL_OPTIONS);
    EXPECT_EQ(platform_.refusals(),
              std::vector<std::string>{"write of 0x12345678 to the ball options after their read failed"});

    // The other MSR is untouched by it; once read again, the ball options are writable.
    EXPECT_TRUE(platform_.set_rom_write_protection(false));
    // The mask's top byte 0x21 keeps bits 61 and 56 and clears 63, 62, 60, 59, 58 and 57; the 56
    // bits below pass unchanged.
    EXPECT_EQ(root_.msr(0x1808), FAKE_ROM_CONFIG & 0x21FFFFFFFFFFFFFFull);
    // With the refusal gone, one successful read is enough to make the options writable again.
    devices_.refuse_read.reset();
    EXPECT_TRUE(platform_.read_ball_options(value));
    EXPECT_EQ(value, FAKE_BALL_OPTIONS);
    EXPECT_TRUE(platform_.write_ball_options(0x11));
    EXPECT_EQ(root_.msr(0x51400015), 0x11u);
}

TEST_F(LinuxMsrFailure, AFailedWriteGivesTheSystemsErrorAndChangesNothing) {
    devices_.refuse_write = 0x51400015;
    devices_.error = EPERM;
    errno = 0;
    // No read has failed before, so this write reaches the device and brings back its EPERM,
    // unlike the write in the test above that the platform refused by itself.
    const MsrOutcome outcome = platform_.write_ball_options(0);
    EXPECT_EQ(outcome.fault, MsrFault::Write);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(root_.msr(0x51400015), FAKE_BALL_OPTIONS);
    EXPECT_EQ(console_.err, "") << "the program reports it, not the platform";
}

TEST_F(LinuxMsrFailure, AnEarlierFailureIsNotTheBallOptionsFailure) {
    // The failure is on MSR 0x1808; one remembered for the whole platform instead of for the ball
    // options would block the write below.
    devices_.refuse_write = 0x1808;
    devices_.error = EPERM;
    EXPECT_FALSE(platform_.set_rom_write_protection(false));
    std::uint32_t value = 0;
    EXPECT_TRUE(platform_.read_ball_options(value)) << "an earlier failure is not this one's";
    EXPECT_TRUE(platform_.write_ball_options(value));
}

struct ProtectionCase {
    const char* name;
    // True refuses the read of 0x1808, false refuses its write.
    bool refuse_read;
    bool off;  // the protection lifted, else set
    MsrFault fault;
    int error;
};

const ProtectionCase PROTECTION_CASES[] = {
    {"OffReadFails", true, true, MsrFault::Read, EIO},
    {"OffWriteFails", false, true, MsrFault::Write, EPERM},
    {"OnReadFails", true, false, MsrFault::Read, EIO},
    {"OnWriteFails", false, false, MsrFault::Write, EPERM},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test beside the one from LinuxMsrFailure.
class LinuxRomProtection : public LinuxMsrFailure, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(LinuxRomProtection, StopsAtTheFailedAccessAndWritesNothingBuiltFromIt) {
    const ProtectionCase& c = GetParam();
    if (c.refuse_read) {
        devices_.refuse_read = 0x1808;
    } else {
        devices_.refuse_write = 0x1808;
    }
    devices_.error = c.error;
    errno = 0;
    const MsrOutcome outcome = c.off ? platform_.set_rom_write_protection(false) : platform_.set_rom_write_protection(true);
    EXPECT_EQ(outcome.fault, c.fault);
    EXPECT_EQ(outcome.msr, 0x1808u);
    EXPECT_EQ(errno, c.error);
    // One check serves both kinds of case: a failed read must lead to no write, and a refused
    // write must leave the register alone.
    EXPECT_EQ(root_.msr(0x1808), FAKE_ROM_CONFIG);
    EXPECT_TRUE(platform_.refusals().empty()) << "no write was even tried after the failed read";
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxRomProtection, ::testing::ValuesIn(PROTECTION_CASES),
                         [](const ::testing::TestParamInfo<ProtectionCase>& param) { return std::string(param.param.name); });

TEST_F(LinuxMsrFailure, AnEarlierFailureIsNotTheProtectionsFailure) {
    devices_.refuse_read = 0x51400015;
    std::uint32_t value = 0;
    EXPECT_FALSE(platform_.read_ball_options(value));
    const MsrOutcome outcome = platform_.set_rom_write_protection(false);
    EXPECT_TRUE(outcome);
    EXPECT_EQ(root_.msr(0x1808), FAKE_ROM_CONFIG & 0x21FFFFFFFFFFFFFFull);
}

}  // namespace
}  // namespace vortane::testing
