#pragma once
// The GNU long options beside the DOS option groups: --help and --version end the run like -h;
// --dry-run, --no-progress, --report=FILE and --backup=FILE set what the DOS letters have no
// room for.

#include <optional>

#include "app/argument_read.h"

namespace vortane {

struct RunPlan;

// How the argument was read when it is one of the long options (refused after its error was
// reported: a file option without a name; shown: --help and --version), none when it is not.
// Any other argument beginning with "--" is left to the option-group parser, where it fails on
// its second '-'.
[[nodiscard]] std::optional<ArgumentRead> parse_long_option(const char* argument, RunPlan& plan);

// --dry-run and --backup belong to erase and update; other actions refuse them with an error.
// False after the error was reported.
[[nodiscard]] bool long_options_fit_action(const RunPlan& plan);

}  // namespace vortane
