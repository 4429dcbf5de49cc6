// Placeholder until this module is built.
#include "actions/dump.h"

#include <cstdlib>

namespace vortane {

int dump_flash(FlashOffset, std::int32_t) { std::abort(); }
void print_hex_lines(const std::uint8_t*, FlashOffset, std::int16_t) {}

}  // namespace vortane
