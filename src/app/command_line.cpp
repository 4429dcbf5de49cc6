// Placeholder until this module is built.
#include "app/command_line.h"

#include <cstdlib>

namespace vortane {

bool parse_command_line(int, const char* const*) { std::abort(); }
bool parse_option_group(const char*) { std::abort(); }
std::uint32_t parse_hex(const char*) { std::abort(); }

}  // namespace vortane
