// vortane-sim: runs the program on a simulated panel.
//
//   vortane-sim [SIM-OPTION ...] -- [PROGRAM-ARGUMENT ...]
//
// Standard input, output and error are the program's own. The exit code is the program's,
// or 125 for an error of the simulator itself (reported as "vortane-sim: ..." on standard
// error, before the program runs when it is in the options or the flash file).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_routine.h"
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

// The chip's contents at power-on: the file's, or erased when it does not exist.
bool load_flash(const std::string& path, const vortane::sim::ChipGeometry& chip, std::vector<std::uint8_t>& contents,
                std::string& error) {
    const std::size_t size = chip.size;
    contents.assign(size, 0xFF);
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return true;  // created when the run ends
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "can't open '" + path + "'";
        return false;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "can't read '" + path + "'";
        return false;
    }
    if (data.size() != size) {
        error = "flash file '" + path + "' has " + std::to_string(data.size()) + " bytes, not the " +
                std::to_string(size) + " of the " + chip.name;
        return false;
    }
    contents = std::move(data);
    return true;
}

// Written beside the target and renamed over it, so that the flash file is never left half
// written, whatever ends the process meanwhile.
bool save_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
    const std::string temporary = path + ".vortane-sim-new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "can't write '" + path + "'";
        return false;
    }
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
    const SimConfig& config = command_line.config;

    std::vector<std::uint8_t> contents(geometry_of(config.chip).size, 0xFF);
    if (config.flash_file && !load_flash(*config.flash_file, geometry_of(config.chip), contents, error)) {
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
                const std::vector<std::uint8_t>& flash = panel.chip().contents();
                if (!save_file(*config.flash_file, flash.data(), flash.size(), error)) return false;
            }
            report = panel.report(exit_code);
            return true;
        };
        panel.before_termination = [&](int signal_number) {
            panel.flush_out();
            if (keep_state(128 + signal_number) && config.report_file) {
                (void)save_file(*config.report_file, report.data(), report.size(), error);
            }
        };
        panel.after_hold = [&] {
            if (config.flash_file) {
                const std::vector<std::uint8_t>& flash = panel.chip().contents();
                (void)save_file(*config.flash_file, flash.data(), flash.size(), error);
            }
        };
        std::vector<const char*> program_argv{PROGRAM_NAME};
        for (const std::string& argument : command_line.program_arguments) program_argv.push_back(argument.c_str());
        code = vortane::run_program(panel, static_cast<int>(program_argv.size()), program_argv.data());
        panel.flush_out();
        panel.before_termination = nullptr;
        panel.after_hold = nullptr;
        if (!keep_state(code)) return simulator_error(error);
    }
    if (config.report_file && !save_file(*config.report_file, report.data(), report.size(), error)) {
        return simulator_error(error);
    }
    return code;
}
