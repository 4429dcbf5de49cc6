#pragma once
// The command line: arguments into the run plan.

#include <cstdint>
#include <optional>
#include <span>

#include "app/run_plan.h"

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

// Reads the arguments after the program name into a plan: the plan when the run may go on,
// none after the error was reported (exit 1). -? and -h end the process (exit 0) through
// end_process. The plan's range holds what -o and -l gave (NO_OFFSET and 0 where not given).
[[nodiscard]] std::optional<RunPlan> parse_command_line(int argc, const char* const* argv);
// One argument that begins with '-' or '/', into the plan being read; true when it was
// processed whole.
[[nodiscard]] bool parse_option_group(const char* argument, RunPlan& parsed);
// Hexadecimal digits from the start of the text, in 32 bits; 0 for none.
[[nodiscard]] std::uint32_t parse_hex(const char* text);

}  // namespace vortane
