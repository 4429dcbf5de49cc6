// The built program in device mode on this machine, an ordinary PC: its platform's guards
// read cpuinfo (and at most the PCI IDs), refuse, and the run ends as on any PC, with exit 3.
// strace records every file it opens and every port, reboot and memory-locking call: none
// of them may reach /dev or the hardware, whoever runs the test (root included).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

const char* find_strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
        if (path_exists(path)) return path;
    }
    return nullptr;
}

// The paths the traced calls named, and the calls other than opens that were made.
struct Trace {
    std::vector<std::string> opened;
    std::vector<std::string> other_calls;
};

// A line of strace -f: "PID call(arguments) = result".
Trace read_trace(const std::string& log) {
    Trace trace;
    std::istringstream lines(read_file(log));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t name_at = line.find_first_not_of("0123456789 ");
        const std::size_t paren = line.find('(', name_at);
        if (name_at == std::string::npos || paren == std::string::npos) continue;  // exits, signals
        const std::string call = line.substr(name_at, paren - name_at);
        const std::size_t quote = line.find('"', paren);
        const std::size_t end_quote = quote == std::string::npos ? quote : line.find('"', quote + 1);
        if ((call == "open" || call == "openat" || call == "openat2" || call == "creat") &&
            end_quote != std::string::npos) {
            trace.opened.push_back(line.substr(quote + 1, end_quote - quote - 1));
        } else {
            trace.other_calls.push_back(line);
        }
    }
    return trace;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What loading a dynamically linked program opens before its main(), and what a sanitizer's
// runtime reads of its own process.
bool runtime_file(const std::string& path) {
    return path == "/etc/ld.so.cache" || path == "/etc/ld.so.preload" || starts_with(path, "/lib") ||
           starts_with(path, "/usr/lib") || starts_with(path, "/proc/self/");
}

bool pci_id_file(const std::string& path) {
    const std::string devices = "/sys/bus/pci/devices";
    if (path == devices) return true;
    if (!starts_with(path, devices + "/")) return false;
    const std::string rest = path.substr(devices.size() + 1);
    const std::size_t slash = rest.find('/');
    return slash != std::string::npos && slash > 0 &&
           (rest.substr(slash + 1) == "vendor" || rest.substr(slash + 1) == "device");
}

TEST(DeviceAccessE2e, OnAnOrdinaryPcTheProgramReadsCpuinfoOpensNothingUnderDevAndExits3) {
    const char* strace = find_strace();
    if (strace == nullptr) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const std::string log = dir.file("trace");
    const std::vector<std::string> actions[] = {
        {"i", "bios"}, {"u", "bios", "-d", "-r"}, {SERVICE_WORD, "-c", "e", "all"},
    };
    for (const auto& arguments : actions) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const std::string calls =
            "trace=open,openat,openat2,creat,ioperm,iopl,reboot,mlockall,sched_setscheduler";
        // LeakSanitizer cannot work under ptrace; the untraced run checks for leaks.
        std::vector<std::string> traced{"-f", "-qq", "-o", log, "-e", calls,
                                        "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", PROGRAM};
        traced.insert(traced.end(), arguments.begin(), arguments.end());
        const RunResult plain = run_binary(PROGRAM, arguments, {.input = "", .directory = dir.path()});
        const RunResult run = run_binary(strace, traced, {.input = "", .directory = dir.path()});

        if (read_file(log).empty()) GTEST_SKIP() << "strace cannot trace here: " << run.err;
        EXPECT_EQ(run.exit_code, plain.exit_code);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err, plain.err);
        EXPECT_TRUE(plain.exit_code == 3 || plain.exit_code == 10) << plain.exit_code;
        const Trace trace = read_trace(log);
        bool read_cpuinfo = false;
        for (const std::string& path : trace.opened) {
            if (path == "/proc/cpuinfo") {
                read_cpuinfo = true;
                continue;
            }
            EXPECT_TRUE(runtime_file(path) || pci_id_file(path)) << "opened " << path;
            EXPECT_FALSE(starts_with(path, "/dev")) << "opened " << path;
        }
        EXPECT_TRUE(read_cpuinfo);
        for (const std::string& call : trace.other_calls) ADD_FAILURE() << "called " << call;
    }
}

}  // namespace
}  // namespace vortane::testing
