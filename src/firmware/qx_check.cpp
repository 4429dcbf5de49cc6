// Placeholder until this module is built.
#include "firmware/qx_check.h"

#include <cstdlib>

namespace vortane {

int check_qx_file(File&, std::int32_t) { std::abort(); }
int check_qx_buffer(const std::uint8_t*, std::int32_t) { std::abort(); }
int check_qx_flash(FlashOffset, std::int32_t&) { std::abort(); }

}  // namespace vortane
