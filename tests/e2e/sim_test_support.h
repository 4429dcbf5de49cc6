#pragma once
// Runs vortane-sim for the end-to-end tests, and reads its report.

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vortane::testing {

inline constexpr const char* SIM_PROGRAM = VORTANE_SIM_BIN;

inline RunResult run_sim(const std::vector<std::string>& sim_options, const std::vector<std::string>& program_arguments,
                         const RunOptions& options = {}) {
    std::vector<std::string> arguments = sim_options;
    arguments.push_back("--");
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    return run_binary(SIM_PROGRAM, arguments, options);
}

// The value of a top-level key of the report as written (one key a line): "true", "12",
// "[\"0x1c0000\"]", ...; empty when the key is missing.
inline std::string report_value(const std::string& report, const std::string& key) {
    const std::string start = "\n  \"" + key + "\": ";
    const std::size_t at = report.find(start);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + start.size();
    std::size_t end = report.find('\n', begin);
    if (end == std::string::npos) end = report.size();
    if (end > begin && report[end - 1] == ',') --end;
    return report.substr(begin, end - begin);
}

}  // namespace vortane::testing

namespace vortane::testing {

// One power-on of the simulated panel with a report.
struct PanelResult {
    std::string out;
    std::string err;
    int exit_code = -1;
    std::string report;
    std::string flash;  // the flash file afterwards, when the run had one
};

inline PanelResult run_panel(std::vector<std::string> sim_options, const std::vector<std::string>& program_arguments,
                             const RunOptions& options = {}) {
    TempDir dir;
    sim_options.push_back("--report=" + dir.file("report.json"));
    const RunResult result = run_sim(sim_options, program_arguments, options);
    return {result.out, result.err, result.exit_code, read_file(dir.file("report.json")), {}};
}

inline constexpr const char* NO_FAULTS = "[]";

}  // namespace vortane::testing
