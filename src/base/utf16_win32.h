#pragma once
// UTF-8, the program's encoding of names and texts, to and from the UTF-16 of the Win32 API.

#include <string>

namespace vortane {

// Invalid sequences become U+FFFD, as the system's own conversion does.
[[nodiscard]] std::wstring to_utf16(const std::string& text);
[[nodiscard]] std::string to_utf8(const std::wstring& text);

}  // namespace vortane
