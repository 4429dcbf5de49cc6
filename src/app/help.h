#pragma once
// The short help (-?), the long help (-h) and the long help's pager.

namespace vortane {

void print_short_help(bool service);
void print_long_help(bool service);
// --help: the long help, then the long options.
void print_long_option_help(bool service);
// The pager: prints the line while enabled; pauses after every 23 lines.
void print_help_line(const char* line);
// "Press a key to continue help..."; false for ESC.
[[nodiscard]] bool wait_help_key();
// Pager state back to enabled, line counter 0 (start of a run).
void reset_pager();

}  // namespace vortane
