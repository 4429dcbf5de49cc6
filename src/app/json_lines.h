#pragma once
// JSON as the reports write it: one top-level key a line, each value on that line in the
// common ", " and ": " spelling, so that a line-oriented tool (grep, a test) finds a key and
// its whole value together.

#include <string>

#include <nlohmann/json.hpp>

namespace vortane {

using OrderedJson = nlohmann::ordered_json;

// The value on one line: {"a": 1, "b": [2, 3]}. Text that is not UTF-8 is written with
// U+FFFD in place of the bad bytes rather than failing.
[[nodiscard]] std::string json_inline(const OrderedJson& value);
// An object with one key a line and a final line end.
[[nodiscard]] std::string json_lines(const OrderedJson& object);

}  // namespace vortane
