#pragma once
// Text helpers of the simulated panel: its fault records and its report are built with them.

#include <string>

namespace vortane::sim {

// printf-style formatting into a string (at most 199 characters).
[[nodiscard]] std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vortane::sim
