// Placeholder until this module is built.
#include "app/help.h"

#include <cstdlib>

namespace vortane {

void print_short_help(bool) {}
void print_long_help(bool) {}
void print_help_line(const char*) {}
bool wait_help_key() { std::abort(); }
void reset_pager() {}

}  // namespace vortane
