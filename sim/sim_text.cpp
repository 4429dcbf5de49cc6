/*
 * Renders printf-style text through a 200-byte stack buffer; vsnprintf cuts longer output and
 * still terminates it.
 */
#include "sim_text.h"

#include <cstdarg>
#include <cstdio>

namespace vortane::sim {

std::string format(const char* pattern, ...) {
    char text[200];
    std::va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

}  // namespace vortane::sim
