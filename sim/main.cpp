// vortane-sim: runs the program on a simulated panel.
//
//   vortane-sim [SIM-OPTION ...] -- [PROGRAM-ARGUMENT ...]
//   vortane-sim --help | --version
//
// Standard input, output and error are the program's own. The exit code is the program's,
// or 125 for an error of the simulator itself (reported as "vortane-sim: ..." on standard
// error, before the program runs when it is in the options, the report's target or the flash
// file, or when another run holds the flash file; after it when the flash file or the report
// cannot be written). The report's exit code is always the process's.
#include <signal.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/main_routine.h"
#include "app/version.h"
#include "flash_file.h"
#include "platform/host_platform.h"
#include "report_file.h"
#include "sim_options.h"
#include "sim_platform.h"

namespace {

constexpr int EXIT_SIMULATOR_ERROR = 125;
constexpr int EXIT_BY_SIGNAL = 128;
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
    switch (file.open(path, chip.size, chip.name, error)) {
    case FlashFile::Opened::InUse: error = "flash file '" + path + "' is in use by another run"; return false;
    case FlashFile::Opened::Failed: return false;
    case FlashFile::Opened::Created:
    case FlashFile::Opened::Existing: break;
    }
    contents = file.contents();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vortane::sim;
    vortane::open_standard_descriptors();  // before the flash file is opened
    // A file grown beyond the size limit fails its write (EFBIG), which is reported, instead of
    // ending the process half-way through it.
    ::signal(SIGXFSZ, SIG_IGN);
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

    ReportFile report_file;
    if (config.report_file && !report_file.prepare(*config.report_file, error)) return simulator_error(error);
    std::vector<std::uint8_t> contents(geometry_of(config.chip).size, 0xFF);
    FlashFile flash_file;
    if (config.flash_file && !load_flash(flash_file, *config.flash_file, geometry_of(config.chip), contents, error)) {
        return simulator_error(error);
    }

    SimPlatform panel(config, std::move(contents));
    // What the panel keeps after the run: its flash in the flash file (when the run changed
    // it), its state in the report.
    auto keep_flash = [&] {
        if (!config.flash_file || flash_file.write(panel.chip().contents(), error)) return true;
        panel.flush_out();
        (void)simulator_error(error);
        return false;
    };
    auto keep_report = [&](int exit_code) {
        if (!config.report_file || report_file.write(panel.report(exit_code), error)) return true;
        panel.flush_out();
        (void)simulator_error(error);
        return false;
    };
    // A termination request kept back through an update or erase ends the process after the
    // relock: both are written first, the exit code as a shell shows it (128 + the signal's
    // number).
    panel.before_termination = [&](int signal_number) {
        panel.flush_out();
        (void)keep_flash();
        (void)keep_report(EXIT_BY_SIGNAL + signal_number);
    };
    panel.after_hold = [&] {
        std::string ignored;  // tried again at the end, which reports it
        if (config.flash_file) (void)flash_file.write(panel.chip().contents(), ignored);
    };
    std::vector<const char*> program_argv{PROGRAM_NAME};
    for (const std::string& argument : command_line.program_arguments) program_argv.push_back(argument.c_str());
    int code = vortane::run_program(panel, static_cast<int>(program_argv.size()), program_argv.data());
    panel.flush_out();
    panel.before_termination = nullptr;
    panel.after_hold = nullptr;

    // Held from here to the exit: the files are written whole, and the report's exit code is
    // the process's. A request that came in by the time the report is made ends the process
    // once it is written; one that comes later finds nothing left to stop and is dropped.
    vortane::HostPlatform::hold_signals();
    if (!keep_flash()) code = EXIT_SIMULATOR_ERROR;
    const int ending = vortane::HostPlatform::held_ending_signal();
    if (!keep_report(ending != 0 ? EXIT_BY_SIGNAL + ending : code) && ending == 0) code = EXIT_SIMULATOR_ERROR;
    if (ending != 0) vortane::HostPlatform::release_signals(ending);
    return code;
}
