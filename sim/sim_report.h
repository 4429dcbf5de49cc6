#pragma once
// The simulated panel's report: its hardware state at the end of a run, as JSON, one
// top-level key a line (vortane-sim --report=FILE).

#include <string>

namespace vortane::sim {

class SimPlatform;

// The final state of the panel, with the program's exit code.
[[nodiscard]] std::string panel_report(SimPlatform& panel, int exit_code);

}  // namespace vortane::sim
