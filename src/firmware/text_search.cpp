#include "firmware/text_search.h"

#include <cstring>

#include "base/console.h"
#include "base/file.h"

namespace vortane {

namespace {

constexpr std::int32_t PROGRESS_STEP = 1024;

// Only ASCII letters change; the header and the signatures are plain ASCII.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::int16_t find_text_nocase(const char* text, std::uint16_t count, const char* pattern) {
    // The comparison for one start position may run on beyond count: it stops at the text's
    // zero byte at the latest, which never equals a pattern character.
    const std::size_t length = std::strlen(pattern);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t k = 0;
        while (k < length && upper(text[i + k]) == upper(pattern[k])) ++k;
        if (k == length) return static_cast<std::int16_t>(i + length);
    }
    return length == 0 ? 0 : -1;
}

std::int32_t find_text_nocase_huge(const std::uint8_t* data, std::int32_t count, const char* pattern) {
    // A data block has no terminating zero byte, so a match must lie wholly within count.
    const auto length = static_cast<std::int32_t>(std::strlen(pattern));
    if (length == 0) return 0;
    for (std::int32_t i = 0; i + length <= count; ++i) {
        std::int32_t k = 0;
        while (k < length && upper(static_cast<char>(data[i + k])) == upper(pattern[k])) ++k;
        if (k == length) return i + length;
    }
    return -1;
}

bool find_text_in_file(File& file, std::int32_t window, const char* pattern) {
    const auto length = static_cast<std::int32_t>(std::strlen(pattern));
    if (length > window) return false;
    // The last start position of the window is left out, as it always was.
    const std::int32_t positions = window - length;
    bool end_of_file = false;
    for (std::int32_t i = 0; i < positions && !end_of_file; ++i) {
        std::int32_t matched = 0;
        while (matched < length) {
            std::uint8_t byte = 0;
            if (file.read(&byte, 1) != 1) {
                end_of_file = true;
                break;
            }
            if (byte != static_cast<std::uint8_t>(pattern[matched])) break;
            ++matched;
        }
        if (i % PROGRESS_STEP == 0) print_progress(i, positions);
        if (matched == length) return true;
        // Step back over the bytes that matched, so the next start position is the byte after
        // this one. The file's buffer holds them, so this costs no file access.
        if (matched > 0 && !end_of_file && !file.seek_relative(-matched)) return false;
    }
    return false;
}

FlashOffset find_text_in_flash(FlashBackend& flash, FlashOffset offset, std::int32_t window, const char* pattern) {
    const auto length = static_cast<std::int32_t>(std::strlen(pattern));
    if (length > window) return NO_OFFSET;
    const std::int32_t positions = window - length;
    for (std::int32_t i = 0; i < positions; ++i) {
        std::int32_t matched = 0;
        while (matched < length &&
               flash.read_byte(offset + (i + matched)) == static_cast<int>(static_cast<std::uint8_t>(pattern[matched]))) {
            ++matched;
        }
        if (i % PROGRESS_STEP == 0) print_progress(i, positions);
        if (matched == length) return offset + (i + length);
    }
    return NO_OFFSET;
}

}  // namespace vortane
