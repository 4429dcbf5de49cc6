// Placeholder until this module is built.
#include "firmware/text_search.h"

#include <cstdlib>

namespace vortane {

std::int16_t find_text_nocase(const char*, std::uint16_t, const char*) { std::abort(); }
std::int32_t find_text_nocase_huge(const std::uint8_t*, std::int32_t, const char*) { std::abort(); }
bool find_text_in_file(File&, std::int32_t, const char*) { std::abort(); }
FlashOffset find_text_in_flash(FlashOffset, std::int32_t, const char*) { std::abort(); }

}  // namespace vortane
