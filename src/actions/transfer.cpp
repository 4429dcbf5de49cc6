// Placeholder until this module is built.
#include "actions/transfer.h"

#include <cstdlib>

namespace vortane {

int write_file_to_flash(FlashOffset, std::int32_t, File&, std::uint32_t) { std::abort(); }
int write_buffer_to_flash(FlashOffset, std::int32_t, const std::uint8_t*) { std::abort(); }
int verify_file_with_flash(FlashOffset, std::int32_t, File&, std::uint32_t) { std::abort(); }
int verify_buffer_with_flash(FlashOffset, std::int32_t, const std::uint8_t*) { std::abort(); }
int compare_file_with_flash(FlashOffset, std::int32_t, File&, std::uint32_t, bool&) { std::abort(); }
int compare_buffer_with_flash(FlashOffset, std::int32_t, const std::uint8_t*, bool&) { std::abort(); }
int load_file_to_buffer(File&, std::uint32_t, std::int32_t, std::uint8_t*) { std::abort(); }

}  // namespace vortane
