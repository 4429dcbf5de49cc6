// Placeholder until this module is built.
#include "firmware/bios_check.h"

#include <cstdlib>

namespace vortane {

int check_bios_file(File&, std::uint32_t, std::int32_t) { std::abort(); }
int check_bios_buffer(const std::uint8_t*, std::uint32_t, std::int32_t) { std::abort(); }
int check_bios_flash(FlashOffset, std::int32_t&, bool) { std::abort(); }

}  // namespace vortane
