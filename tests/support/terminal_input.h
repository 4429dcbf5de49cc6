#pragma once
// Runs a built program the way `vortane -h > help.txt` runs from an interactive shell: standard
// input is a real terminal (the slave side of a pseudo-terminal), standard output and error
// are files. Keys can be typed on the terminal before the program starts. The terminal's mode
// is read before and after the run, so a test can tell whether the program changed it.

#include <termios.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vortane::testing {

struct TerminalInputRun {
    RunResult result;         // exit_code -1 and signal SIGKILL when it had to be stopped
    termios before{};
    termios after{};
    bool terminal_ok = false;  // the pseudo-terminal could be made and read
};

// keys: typed on the terminal first (in its line mode, so they reach a program only once it
// switches the terminal to single keys). A run that does not end within timeout_ms is killed.
TerminalInputRun run_with_terminal_input(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& directory, const std::string& keys = {},
                                         int timeout_ms = 20000);

// The modes that matter to a user's shell: line editing, echo, signals, input mapping.
bool same_terminal_mode(const termios& a, const termios& b);

}  // namespace vortane::testing
