/*
 * Recognises the long options by plain string comparison and stores what they ask for in the run
 * plan. parse_long_option handles one argument: an option that sets something changes the plan's
 * options, --help and --version print at once, and an empty result hands the argument back to the
 * caller. long_options_fit_action depends on the plan's final action, so it has to run after the
 * whole command line is read.
 */
#include "app/long_options.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/help.h"
#include "app/version.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "app/run_plan.h"

namespace vortane {

namespace {

// A long option with a file name: --report=FILE, --backup=FILE.
ArgumentRead file_option(const char* argument, std::size_t name_size, std::optional<std::string>& file,
                         const RunPlan& s) {
    const char* value = argument + name_size;
    // The order matters: value[1] may be read only once value[0] is known to be '=' and not the
    // terminator. Both "--report" and "--report=" are refused here.
    if (*value != '=' || value[1] == '\0') {
        print_short_help(s.service_mode);
        report_error(0, "invalid option '%s'\n", argument);
        return ArgumentRead::Refused;
    }
    // Everything after the first '=' is the name, so "--report=a=b" gives "a=b". A repeated option
    // replaces the earlier name.
    file = value + 1;
    return ArgumentRead::Taken;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

std::optional<ArgumentRead> parse_long_option(const char* argument, RunPlan& s) {
    if (std::strcmp(argument, "--help") == 0) {
        print_long_option_help(s.service_mode);
        return ArgumentRead::Shown;
    }
    if (std::strcmp(argument, "--version") == 0) {
        out("vortane %s\n", VORTANE_VERSION);
        return ArgumentRead::Shown;
    }
    if (std::strcmp(argument, "--dry-run") == 0) {
        s.options.dry_run = true;
        return ArgumentRead::Taken;
    }
    if (std::strcmp(argument, "--no-progress") == 0) {
        s.options.progress = false;
        return ArgumentRead::Taken;
    }
    // The prefix match guarantees eight characters, so argument[8] is at worst the terminator.
    // "--reports" has 's' there and falls through as unknown.
    if (starts_with(argument, "--report") && (argument[8] == '=' || argument[8] == '\0')) {
        return file_option(argument, 8, s.options.report_file, s);
    }
    if (starts_with(argument, "--backup") && (argument[8] == '=' || argument[8] == '\0')) {
        return file_option(argument, 8, s.options.backup_file, s);
    }
    return std::nullopt;
}

// --dry-run and --backup stop or guard a write: an action that writes no flash refuses them,
// rather than leave a user thinking they took effect.
bool long_options_fit_action(const RunPlan& s) {
    if (s.action == ACTION_ERASE || s.action == ACTION_UPDATE) return true;
    if (s.options.dry_run) {
        report_error(0, "option --dry-run is for erase and update only\n");
        return false;
    }
    if (s.options.backup_file) {
        report_error(0, "option --backup is for erase and update only\n");
        return false;
    }
    return true;
}

}  // namespace vortane
