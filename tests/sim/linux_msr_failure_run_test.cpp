// Whole runs through the Linux panel platform over the simulated panel while the kernel
// refuses an MSR access: the run reports the MSR and the system's error once, ends with 7 as
// for a flash that cannot be unlocked, and nothing is written after a failed read; a failure
// at the unlock leaves the flash, GPIO20 and the MSR as they were.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/main_routine.h"
#include "platform/linux_panel_platform.h"
#include "sample_firmware.h"
#include "support/captured_panel.h"
#include "support/in_directory.h"
#include "support/run_binary.h"
#include "support/sim_devices.h"

namespace vortane::testing {
namespace {

// Refuses the nth read or write (counted from 1) of one MSR, as the kernel's msr driver does.
class RefusingSimDevices : public SimDevices {
public:
    RefusingSimDevices(sim::SimPlatform& panel, std::uint32_t msr, bool reads, int nth, int error)
        : SimDevices(panel), msr_(msr), reads_(reads), nth_(nth), error_(error) {}
    bool read_msr(std::uint32_t msr, std::uint64_t& value) override {
        if (reads_ && refused(msr)) return false;
        return SimDevices::read_msr(msr, value);
    }
    bool write_msr(std::uint32_t msr, std::uint64_t value) override {
        if (!reads_ && refused(msr)) return false;
        return SimDevices::write_msr(msr, value);
    }

private:
    bool refused(std::uint32_t msr) {
        if (msr != msr_ || ++count_ != nth_) return false;
        errno = error_;
        return true;
    }
    std::uint32_t msr_;
    bool reads_;
    int nth_;
    int error_;
    int count_ = 0;
};

sample::Bytes bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

struct MsrFailure {
    const char* name;
    std::uint32_t msr;
    bool read;  // the read fails, else the write
    int nth;    // which access of that MSR (the guards' reads are not counted: another MSR)
    int error;
    const char* err;
    bool flash_written;
    const char* out;  // the step titles, without progress figures
};

// Standard output without its progress figures ("%3d%%" and four backspaces each).
std::string steps(const std::string& out) {
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + 7 < out.size() + 1 && out[i] != '\b' && out.compare(i + 3, 5, "%\b\b\b\b") == 0) {
            i += 7;
            continue;
        }
        text += out[i];
    }
    return text;
}

const char* const CHECKED =
    "Open file 0020#0.bio: OK  \nLoad 262144 bytes: OK  \nCheck 262144 bytes: OK  \n"
    "XML file version: 107 (1.07)\nBIOS version: 1.07\nCompare 262144 bytes: OK  \n";
const std::string WRITTEN = std::string(CHECKED) +
    "Unlocking 262144 bytes: OK  \nErase 262144 bytes: OK  \nWrite 262144 bytes: OK  \nVerify 262144 bytes: OK  \n";

const MsrFailure FAILURES[] = {
    {"UnlockReadOfRomConfig", 0x1808, true, 1, EIO, "\nERROR: can't read MSR 1808h\nInput/output error\n", false,
     CHECKED},
    {"UnlockWriteOfRomConfig", 0x1808, false, 1, EPERM, "\nERROR: can't write MSR 1808h\nOperation not permitted\n",
     false, CHECKED},
    {"RelockReadOfRomConfig", 0x1808, true, 2, EIO, "\nERROR: can't read MSR 1808h\nInput/output error\n", true,
     WRITTEN.c_str()},
    {"RelockWriteOfRomConfig", 0x1808, false, 2, EPERM, "\nERROR: can't write MSR 1808h\nOperation not permitted\n",
     true, WRITTEN.c_str()},
    {"IdentificationReadOfBallOptions", 0x51400015, true, 1, EIO,
     "\nERROR: can't read MSR 51400015h\nInput/output error\n", false, ""},
    {"GpioOptionWrite", 0x51400015, false, 1, EPERM,
     "\nERROR: can't write MSR 51400015h\nOperation not permitted\n", false, ""},
};

class LinuxMsrFailureRun : public ::testing::TestWithParam<MsrFailure> {};

TEST_P(LinuxMsrFailureRun, ReportsOnceEndsWith7AndWritesNothingBuiltFromAFailedRead) {
    const MsrFailure& c = GetParam();
    TempDir dir;
    sample::HeaderSpec header;
    header.version = 107;
    write_file(dir.file("0020#0.bio"), sample::to_string(sample::make_bios_file(bios("1.07"), header)));
    sample::FlashSpec fields;
    fields.flash_size = 0x200000;
    fields.bios = bios("1.05");
    const sample::Bytes flash = sample::make_flash_image(fields);

    sim::SimConfig config;
    config.chip = &SST49LF016C;
    config.ball_options = 0x10;  // the pin is not GPIO20 yet: the run writes the ball options
    CapturedPanel panel(config, flash);
    RefusingSimDevices devices(panel, c.msr, c.read, c.nth, c.error);
    LinuxPanelPlatform linux_panel(panel, devices);
    const std::uint64_t rom_config_before = panel.msr_value(0x1808);

    const char* argv[] = {"vortane", "u", "bios"};
    int code = -1;
    {
        InDirectory here(dir.path());
        code = run_program(linux_panel, 3, argv);
    }
    EXPECT_EQ(code, 7);
    // The error once, at the end of standard error, and nothing after it on standard output.
    EXPECT_EQ(panel.err, c.err);
    EXPECT_EQ(steps(panel.out), c.out);
    EXPECT_EQ(panel.chip().contents() != flash, c.flash_written);
    EXPECT_TRUE(linux_panel.refusals().empty());
    for (const auto& [msr, value] : panel.msr_writes()) {
        // No write of 0x1808 carries a property byte built from 0 (its high half all but gone).
        if (msr == 0x1808) {
            EXPECT_EQ(value & 0xFFFFFFFFull, rom_config_before & 0xFFFFFFFFull);
        }
    }
    if (!c.flash_written) {
        EXPECT_EQ(panel.msr_value(0x1808), rom_config_before);
        EXPECT_EQ(panel.gpio_output_value() & 0x10, 0u) << "GPIO20 never driven high";
    }
    EXPECT_EQ(panel.faults(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxMsrFailureRun, ::testing::ValuesIn(FAILURES),
                         [](const ::testing::TestParamInfo<MsrFailure>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vortane::testing
