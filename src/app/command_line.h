#pragma once
// The command line: arguments into RunSettings.

#include <cstdint>
#include <span>

#include "base/run_settings.h"

namespace vortane {

// The words of the first two positions, as the parser takes them (without regard to case).
struct ActionWord {
    const char* short_word;
    const char* long_word;
    Action action;
};

struct DataTypeWord {
    const char* word;
    DataType data_type;
    bool service_only;
};

[[nodiscard]] std::span<const ActionWord> action_words();
[[nodiscard]] std::span<const DataTypeWord> data_type_words();

// Reads the arguments after the program name into `parsed` (fresh settings); true when the
// run may go on. -? and -h end the process (exit 0) through end_process.
[[nodiscard]] bool parse_command_line(int argc, const char* const* argv, RunSettings& parsed);
// One argument that begins with '-' or '/'; true when it was processed whole.
[[nodiscard]] bool parse_option_group(const char* argument, RunSettings& parsed);
// Hexadecimal digits from the start of the text, in 32 bits; 0 for none.
[[nodiscard]] std::uint32_t parse_hex(const char* text);

}  // namespace vortane
