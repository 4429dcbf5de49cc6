#pragma once
// Text searches of the firmware header reader and the BIOS checks.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;

// Index just after the first match (letters compared without regard to case), or -1. The
// comparison for one start position may run beyond count up to the text's zero byte.
[[nodiscard]] std::int16_t find_text_nocase(const char* text, std::uint16_t count, const char* pattern);
// The same over a block that may exceed 64 KB; never reads beyond count.
[[nodiscard]] std::int32_t find_text_nocase_huge(const std::uint8_t* data, std::int32_t count, const char* pattern);
// Exact search from the file's current position over window bytes; when found the file is
// positioned right after the match.
[[nodiscard]] bool find_text_in_file(File& file, std::int32_t window, const char* pattern);
// Exact search in the flash; the offset just after the first match, or -1.
[[nodiscard]] FlashOffset find_text_in_flash(FlashBackend& flash, FlashOffset offset, std::int32_t window, const char* pattern);

}  // namespace vortane
