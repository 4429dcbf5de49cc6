#pragma once
// The system's text for an error number, as report_error prints it after a message. On Linux
// it is the C library's; the Windows build carries the same texts for the error numbers its
// file layer reports, so that a message reads the same byte for byte on both.

namespace vortane {

[[nodiscard]] const char* system_error_text(int error_number);

}  // namespace vortane
