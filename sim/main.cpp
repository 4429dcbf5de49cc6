// vortane-sim: runs the program on a simulated panel.
//
//   vortane-sim [SIM-OPTION ...] -- [PROGRAM-ARGUMENT ...]
//   vortane-sim --help | --version
//
// Standard input, output and error are the program's own. The exit code is the program's,
// or 125 for an error of the simulator itself (reported as "vortane-sim: ..." on standard
// error, before the program runs when it is in the options or the flash file, or when another
// run holds the flash file).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/main_routine.h"
#include "app/version.h"
#include "flash_file.h"
#include "sim_options.h"
#include "sim_platform.h"

namespace {

constexpr int EXIT_SIMULATOR_ERROR = 125;
constexpr const char* PROGRAM_NAME = "vortane";

int simulator_error(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "vortane-sim: %s\n", message.c_str());
    return EXIT_SIMULATOR_ERROR;
}

// The chip's contents at power-on: the flash file's, locked for the run; a missing file is
// created erased.
bool load_flash(vortane::sim::FlashFile& file, const std::string& path, const vortane::sim::ChipGeometry& chip,
                std::vector<std::uint8_t>& contents, std::string& error) {
    using vortane::sim::FlashFile;
    const std::size_t size = chip.size;
    contents.assign(size, 0xFF);
    switch (file.open(path, size, error)) {
    case FlashFile::Opened::Created: return true;
    case FlashFile::Opened::InUse: error = "flash file '" + path + "' is in use by another run"; return false;
    case FlashFile::Opened::Failed: return false;
    case FlashFile::Opened::Existing: break;
    }
    std::vector<std::uint8_t> data;
    if (!file.read(data, error)) return false;
    if (data.size() != size) {
        error = "flash file '" + path + "' has " + std::to_string(data.size()) + " bytes, not the " +
                std::to_string(size) + " of the " + chip.name;
        return false;
    }
    contents = std::move(data);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vortane::sim;
    vortane::open_standard_descriptors();  // before the flash file is opened
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    SimCommandLine command_line;
    std::string error;
    if (!parse_sim_command_line(arguments, command_line, error)) return simulator_error(error);
    if (command_line.request != SimCommandLine::Request::Run) {
        const bool help = command_line.request == SimCommandLine::Request::Help;
        std::fputs(help ? sim_usage_text() : "vortane-sim " VORTANE_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_SIMULATOR_ERROR;
    }
    const SimConfig& config = command_line.config;

    std::vector<std::uint8_t> contents(geometry_of(config.chip).size, 0xFF);
    FlashFile flash_file;
    if (config.flash_file && !load_flash(flash_file, *config.flash_file, geometry_of(config.chip), contents, error)) {
        return simulator_error(error);
    }

    int code = 0;
    std::string report;
    {
        SimPlatform panel(config, std::move(contents));
        // What the panel keeps after the run: its flash in the flash file, its state in the
        // report. Also written when a termination request ends the process after the relock
        // (the exit code then reads as a shell shows it, 128 + the signal's number).
        auto keep_state = [&](int exit_code) {
            if (config.flash_file) {
                if (!flash_file.write(panel.chip().contents(), error)) return false;
            }
            report = panel.report(exit_code);
            return true;
        };
        panel.before_termination = [&](int signal_number) {
            panel.flush_out();
            if (keep_state(128 + signal_number) && config.report_file) {
                (void)write_file_atomically(*config.report_file, report.data(), report.size(), error);
            }
        };
        panel.after_hold = [&] {
            if (config.flash_file) (void)flash_file.write(panel.chip().contents(), error);
        };
        std::vector<const char*> program_argv{PROGRAM_NAME};
        for (const std::string& argument : command_line.program_arguments) program_argv.push_back(argument.c_str());
        code = vortane::run_program(panel, static_cast<int>(program_argv.size()), program_argv.data());
        panel.flush_out();
        panel.before_termination = nullptr;
        panel.after_hold = nullptr;
        if (!keep_state(code)) return simulator_error(error);
    }
    if (config.report_file && !write_file_atomically(*config.report_file, report.data(), report.size(), error)) {
        return simulator_error(error);
    }
    return code;
}
