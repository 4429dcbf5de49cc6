// End to end on the simulated panel: a signal that ends the process (SIGINT, SIGTERM, SIGHUP
// and every other one the program holds) in the middle of a BIOS update is kept back until the
// region is relocked; then the program ends as the signal asks. The request is sent while the
// program is stopped inside the span (Session). The flash file holds the complete new BIOS and
// the report is written, with the exit code a shell shows (128 + n): the region's blocks are
// locked (the panel starts with them unlocked), GPIO20 is low and the ROM write protection is on.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/default_fault_actions.h"
#include "support/paths.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

constexpr std::uint32_t BIOS_SIZE = 0x40000;

struct PanelCase {
    const char* chip;
    std::uint32_t size;
    const char* extra_option;
    const char* signal_name;
    int signal_number;
    const char* relocked_block;  // a lock register of the region, as the report names it
};

const PanelCase CASES[] = {
    {"sst49lf016c", 0x200000, nullptr, "SIGINT", SIGINT, "0x1fc000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGTERM", SIGTERM, "0x1c0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGHUP", SIGHUP, "0x1e0000"},
    {"sst49lf004b", 0x80000, nullptr, "SIGTERM", SIGTERM, "0x070000"},
    {"sst49lf080a", 0x100000, "--ball-options=0", "SIGINT", SIGINT, nullptr},
    {"sst49lf016c", 0x200000, nullptr, "SIGQUIT", SIGQUIT, "0x1fc000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGALRM", SIGALRM, "0x1e0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGUSR1", SIGUSR1, "0x1c0000"},
    {"sst49lf004b", 0x80000, nullptr, "SIGUSR2", SIGUSR2, "0x070000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGPIPE", SIGPIPE, "0x1fc000"},
    {"sst49lf080a", 0x100000, "--ball-options=0", "SIGRTMIN+1", SIGRTMIN + 1, nullptr},
    {"sst49lf016c", 0x200000, nullptr, "SIGRTMAX", SIGRTMAX, "0x1c0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGVTALRM", SIGVTALRM, "0x1fc000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGPROF", SIGPROF, "0x1e0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGIO", SIGIO, "0x1c0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGPWR", SIGPWR, "0x1fc000"},
    {"sst49lf004b", 0x80000, nullptr, "SIGXCPU", SIGXCPU, "0x070000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGSTKFLT", SIGSTKFLT, "0x1e0000"},
    // The signals of a fault, sent by another process: requests like the others.
    {"sst49lf016c", 0x200000, nullptr, "SIGSEGV", SIGSEGV, "0x1fc000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGBUS", SIGBUS, "0x1c0000"},
    {"sst49lf004b", 0x80000, nullptr, "SIGILL", SIGILL, "0x070000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGFPE", SIGFPE, "0x1e0000"},
    {"sst49lf016c", 0x200000, nullptr, "SIGTRAP", SIGTRAP, "0x1fc000"},
    {"sst49lf080a", 0x100000, "--ball-options=0", "SIGSYS", SIGSYS, nullptr},
    {"sst49lf016c", 0x200000, nullptr, "SIGABRT", SIGABRT, "0x1c0000"},
};

// SIGQUIT dumps core by default; the dump would land in the test's directory.
void no_core_dumps() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

std::string bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::to_string(sample::make_bios(fields));
}

TEST(SignalOnPanel, AnUpdateIsFinishedAndRelockedBeforeTheRequestEndsIt) {
    no_core_dumps();
    const DefaultFaultActions default_actions;
    for (const PanelCase& c : CASES) {
        const std::string name = std::string(c.chip) + " " + c.signal_name;
        TempDir dir;
        sample::FlashSpec fields;
        fields.flash_size = c.size;
        // The new BIOS with every byte inverted: the update rewrites the whole region, so its
        // hold lasts long enough to be met.
        fields.bios = sample::to_bytes(bios("1.07"));
        for (auto& byte : *fields.bios) byte = static_cast<std::uint8_t>(~byte);
        const std::string old_flash = sample::to_string(sample::make_flash_image(fields));
        write_file(dir.file("flash.bin"), old_flash);
        sample::HeaderSpec header;
        header.version = 107;
        write_file(dir.file("0020#0.bio"), sample::to_string(sample::make_bios_file(sample::to_bytes(bios("1.07")), header)));

        std::vector<std::string> arguments = {"--chip=" + std::string(c.chip), "--flash=" + dir.file("flash.bin"),
                                              "--report=" + dir.file("report.json"), "--locks=00"};
        if (c.extra_option != nullptr) arguments.push_back(c.extra_option);
        arguments.insert(arguments.end(), {"--", "u", "bios"});
        Session run(SIM_PROGRAM, arguments, dir.path());
        ASSERT_TRUE(run.signal_while_held(c.signal_number)) << name << ": " << visible(run.out());
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, c.signal_number) << name << ": exit " << r.exit_code << "\n" << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_NE(r.out.find("Verify 262144 bytes: "), std::string::npos) << name;

        // Every block of the region holds the new BIOS; the rest of the flash is as it was.
        std::string expected = old_flash;
        expected.replace(c.size - BIOS_SIZE, BIOS_SIZE, bios("1.07"));
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == expected) << name;

        const std::string report = read_file(dir.file("report.json"));
        ASSERT_FALSE(report.empty()) << name << ": no report";
        EXPECT_EQ(report_value(report, "exit_code"), std::to_string(128 + c.signal_number)) << name;
        if (c.relocked_block != nullptr) {
            EXPECT_NE(report_value(report, "locks").find("\"" + std::string(c.relocked_block) + "\": \"0x01\""),
                      std::string::npos)
                << name << ": " << report_value(report, "locks");
            EXPECT_NE(report_value(report, "locks").find("\"0x000000\": \"0x00\""), std::string::npos) << name;
        }
        EXPECT_EQ(report_value(report, "gpio20"), "{\"output_enable\": true, \"value\": false}") << name;
        EXPECT_NE(report_value(report, "msr").find("\"0x00001808\": \"0x04"), std::string::npos) << name;
        EXPECT_EQ(report_value(report, "faults"), NO_FAULTS) << name;
    }
}

// The report's exit code is always the process's: a request that meets the simulator writing
// its report (to standard output here, so that the write can be caught) is dropped when the
// report was made before it came, and one that meets the program's span ends the process with
// the code the report gives.
TEST(SignalOnPanel, TheReportGivesTheExitCodeTheProcessEndsWith) {
    no_core_dumps();
    const struct {
        const char* name;
        std::vector<std::string> program;
        int signal_number;
        bool ends_run;  // false: the request comes only at the report and is dropped
    } cases[] = {
        {"block map, SIGTERM", {SERVICE_WORD, "i", "all"}, SIGTERM, false},
        {"block map, SIGINT", {SERVICE_WORD, "i", "all"}, SIGINT, false},
        {"erase, SIGTERM", {SERVICE_WORD, "e", "all"}, SIGTERM, true},
        {"erase, SIGUSR1", {SERVICE_WORD, "e", "all"}, SIGUSR1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> arguments = {"--flash=" + dir.file("flash.bin"), "--report=/proc/self/fd/1", "--"};
        arguments.insert(arguments.end(), c.program.begin(), c.program.end());
        Session run(hold_first_output, SIM_PROGRAM, arguments, dir.path());
        ASSERT_TRUE(run.signal_at_held_write(c.signal_number)) << visible(run.out());
        const RunResult r = run.finish();
        const std::size_t report_at = r.out.find("{\n  \"exit_code\"");
        ASSERT_NE(report_at, std::string::npos) << visible(r.out);
        const std::string report_exit = report_value(r.out.substr(report_at), "exit_code");
        if (c.ends_run) {
            EXPECT_EQ(r.signal, c.signal_number) << "exit " << r.exit_code << " " << r.err;
            EXPECT_EQ(report_exit, std::to_string(128 + c.signal_number));
        } else {
            EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << " " << r.err;
            EXPECT_EQ(report_exit, "0");
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"flash.bin"});
    }
}

// A stop request inside the span waits for the relock and for the flash file's write-back:
// stopped, the panel's flash file already holds the new BIOS whole.
TEST(SignalOnPanel, AStopRequestStopsTheRunOnlyWithTheFlashFileWritten) {
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(stop);
        TempDir dir;
        sample::FlashSpec fields;
        fields.bios = sample::to_bytes(bios("1.06"));
        const std::string old_flash = sample::to_string(sample::make_flash_image(fields));
        write_file(dir.file("flash.bin"), old_flash);
        write_file(dir.file("xpress.rom"), bios("1.07"));
        Session run(SIM_PROGRAM,
                    {"--flash=" + dir.file("flash.bin"), "--report=" + dir.file("report.json"), "--locks=00", "--", "u",
                     "bios", "xpress.rom"},
                    dir.path(), true);
        ASSERT_TRUE(run.wait_for("Erase 262144 bytes: ")) << visible(run.out());
        run.hold_output();
        run.signal(stop);
        const int pid = run.pid();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_NE(process_state(pid), 'T') << "stopped inside the span";
        for (int i = 0; i < 5000 && process_state(pid) != 'T' && run.running(); ++i) run.wait_for("\x01", 2);
        ASSERT_EQ(process_state(pid), 'T') << "never stopped";
        std::string expected = old_flash;
        expected.replace(0x200000 - BIOS_SIZE, BIOS_SIZE, bios("1.07"));
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == expected) << "stopped before the write-back";
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "xpress.rom"}));
        kill(pid, SIGCONT);
        const RunResult r = run.finish();
        EXPECT_EQ(r.exit_code, 0) << visible(r.err);
        EXPECT_EQ(report_value(read_file(dir.file("report.json")), "exit_code"), "0");
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == expected);
    }
}

}  // namespace
}  // namespace vortane::testing
