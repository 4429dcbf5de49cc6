#pragma once
// The console's key mode on a POSIX terminal, and the signal handlers that put the terminal back
// before a signal ends or stops the process. Process-wide: the handlers read this state.

namespace vortane::terminal_mode {

// Single keys without echo, once, when standard input is a terminal; the terminal's mode as
// found is put back on the way out.
void enter_key_mode();
// Puts the terminal's mode back (async-signal-safe); nothing when key mode is off.
void restore_terminal();
// The handlers of the signals that end the process, once: they put the terminal back first.
void install_handlers();
// Standard input is a terminal in key mode, or was.
[[nodiscard]] bool is_terminal();

}  // namespace vortane::terminal_mode
