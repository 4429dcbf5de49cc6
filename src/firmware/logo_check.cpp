// Placeholder until this module is built.
#include "firmware/logo_check.h"

#include <cstdlib>

namespace vortane {

int check_logo_file(File&, std::int32_t) { std::abort(); }
int check_logo_buffer(const std::uint8_t*, std::int32_t) { std::abort(); }
int check_logo_flash(FlashOffset, std::int32_t&) { std::abort(); }
const char* logo_resolution_name(std::uint16_t) { std::abort(); }
const char* panel_resolution_name(std::uint16_t) { std::abort(); }

}  // namespace vortane
