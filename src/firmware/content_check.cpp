// Placeholder until this module is built.
#include "firmware/content_check.h"

#include <cstdlib>

namespace vortane {

int check_file_data(DataType, std::int32_t, File&, std::uint32_t) { std::abort(); }
int check_buffer_data(DataType, std::int32_t, const std::uint8_t*, std::uint32_t) { std::abort(); }
int check_flash_data(DataType, FlashOffset, std::int32_t&, bool) { std::abort(); }

}  // namespace vortane
