// The built program in device mode on this machine, an ordinary PC: its platform's guards
// read cpuinfo (and at most the PCI IDs), refuse, and the run ends as on any PC, with exit 3.
// strace records every file it opens and every port, reboot and memory-locking call: none
// of them may reach /dev or the hardware, whoever runs the test (root included).

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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

Trace read_trace(const std::string& log) {
    Trace trace;
    std::istringstream lines(read_file(log));
    std::string line;
    const std::regex open_call(R"(^(?:\d+ +)?(open|openat|openat2|creat)\((?:[^,]*, )?"([^"]*)\")");
    const std::regex any_call(R"(^(?:\d+ +)?([a-z0-9_]+)\()");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, open_call)) {
            trace.opened.push_back(match[2]);
        } else if (std::regex_search(line, match, any_call)) {
            trace.other_calls.push_back(line);
        }
    }
    return trace;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What loading a dynamically linked program opens before its main().
bool loader_file(const std::string& path) {
    return path == "/etc/ld.so.cache" || path == "/etc/ld.so.preload" || starts_with(path, "/lib") ||
           starts_with(path, "/usr/lib");
}

bool pci_id_file(const std::string& path) {
    static const std::regex ids(R"(^/sys/bus/pci/devices/[^/]+/(vendor|device)$)");
    return path == "/sys/bus/pci/devices" || std::regex_match(path, ids);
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
        std::vector<std::string> traced{"-f", "-qq", "-o", log, "-e", calls, PROGRAM};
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
            EXPECT_TRUE(loader_file(path) || pci_id_file(path)) << "opened " << path;
            EXPECT_FALSE(starts_with(path, "/dev")) << "opened " << path;
        }
        EXPECT_TRUE(read_cpuinfo);
        for (const std::string& call : trace.other_calls) ADD_FAILURE() << "called " << call;
    }
}

}  // namespace
}  // namespace vortane::testing
