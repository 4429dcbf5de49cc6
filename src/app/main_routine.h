#pragma once
// The main routine: one run from the command line to the exit code.

namespace vortane {

class Platform;

// Runs the program with the arguments (argv[0] is the program name) on the platform and
// returns the exit code (0 to 12). Every path that ends the process returns to here.
[[nodiscard]] int run_program(Platform& platform, int argc, const char* const* argv);

}  // namespace vortane
