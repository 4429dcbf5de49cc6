#pragma once
// Console conventions: messages to standard output, errors through report_error to standard
// error, progress figures that overwrite themselves, beeps with -b.

#include <cstdint>
#include <string_view>

#define VORTANE_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))

namespace vortane {

// Formatted text to standard output.
void out(const char* format, ...) VORTANE_PRINTF(1, 2);
// Text to standard output as it stands.
void out_text(std::string_view text);
// Writes what standard output holds.
void flush_out();

// "\nERROR: " and the message to standard error; when error_number is not 0, errno is set to
// it and its system text follows on a line of its own. Three beeps with -b. Returns
// error_number.
int report_error(int error_number, const char* format, ...) VORTANE_PRINTF(2, 3);

// count bells, 500 ms apart, when -b was given.
void sound_beeps(int count);
// Busy-waits on the platform clock.
void delay_ms(std::uint32_t milliseconds);
// "%3d%%" and four backspaces, then flushed (at once on a terminal). A total of 0 shows 100.
void print_progress(std::int32_t done, std::int32_t total);

}  // namespace vortane
