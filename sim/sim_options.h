#pragma once
// vortane-sim's command line: SIM-OPTION ... -- PROGRAM-ARGUMENT ...

#include <string>
#include <vector>

#include "sim_config.h"

namespace vortane::sim {

struct SimCommandLine {
    // --help or --version, where either comes first: the rest of the line is not looked at.
    enum class Request { Run, Help, Version };
    Request request = Request::Run;
    SimConfig config;
    std::vector<std::string> program_arguments;
};

// False with a message (without the "vortane-sim: " prefix) for an unknown option or a bad value.
[[nodiscard]] bool parse_sim_command_line(const std::vector<std::string>& arguments, SimCommandLine& result,
                                          std::string& error);

// What --help prints.
const char* sim_usage_text();

}  // namespace vortane::sim
