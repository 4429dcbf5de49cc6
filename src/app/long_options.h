#pragma once
// The GNU long options beside the DOS option groups: --help and --version end the run like -h;
// --dry-run, --no-progress, --report=FILE and --backup=FILE set what the DOS letters have no
// room for.

namespace vortane {

struct RunPlan;

// True when the argument is one of the long options (`valid` then false after its error was
// reported: a file option without a name). Any other argument beginning with "--" is left to
// the option-group parser, where it fails on its second '-'. --help and --version do not
// return.
[[nodiscard]] bool parse_long_option(const char* argument, RunPlan& plan, bool& valid);

// --dry-run and --backup belong to erase and update; other actions refuse them with an error.
// False after the error was reported.
[[nodiscard]] bool long_options_fit_action(const RunPlan& plan);

}  // namespace vortane
