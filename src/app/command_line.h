#pragma once
// The command line: arguments into the run plan.

#include <cstdint>
#include <optional>
#include <span>

#include "app/argument_read.h"
#include "app/run_plan.h"
#include "base/exit_codes.h"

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

// What the command line asks for: the run of a plan, or the end of the run with its exit code.
struct CommandLine {
    std::optional<RunPlan> plan;  // the run may go on
    ExitCode ended;               // without a plan: 0 after the help or the version, 1 after an error
};

// Reads the arguments after the program name into a plan. The plan's range holds what -o and
// -l gave (NO_OFFSET and 0 where not given). -?, -h, --help and --version end the parse where
// they stand, as an error does.
[[nodiscard]] CommandLine parse_command_line(int argc, const char* const* argv);
// One argument that begins with '-' or '/', into the plan being read: taken when it was
// processed whole.
[[nodiscard]] ArgumentRead parse_option_group(const char* argument, RunPlan& parsed);
// Hexadecimal digits from the start of the text, in 32 bits; 0 for none.
[[nodiscard]] std::uint32_t parse_hex(const char* text);

}  // namespace vortane
