// Update, erase and save on image files, run in-process with a write failure, an fsync failure,
// a lost write (reported done, never written) or a termination request injected at a chosen
// call (fault_injection.h), and once without for the new data. Properties: where a termination
// request ends the run, the image and the save target each hold their old or their new data,
// never a mix; whatever happens, a save target or created image is never partial and no
// temporary file is left; a run that exits 0 left exactly the new data (so an erase or a write
// that was lost is caught by its read-back); a fault that is never reached changes nothing of
// the outcome.
//
// Input:
//   byte 0  bits 0-2 the action (u all, u part, e all, e part, s all, s part, u part creating
//           the image, u all streamed), bit 3 -y, bit 4 out.bin exists, bit 5 1 MB flash
//   byte 1  bits 0-1 the fault (none, write, fsync, termination), bit 2 the disk stays full,
//           bit 3 a lost write instead (not while an image is created: its fill is not read back)
//   2 bytes the call the fault hits (modulo 1024), 3 bytes -o (hexadecimal), 3 bytes -l
//   the rest: patches over the new data (fuzz_support.h)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "fault_injection.h"
#include "fuzz_support.h"

using namespace vortane;
namespace fs = std::filesystem;

namespace {

using Content = std::optional<fuzz::Bytes>;  // nothing: no such file

struct Files {
    Content image;
    Content target;
    std::vector<std::string> names;
};

const std::string& directory() {
    static const std::string path = fuzz::scratch_file("run");
    return path;
}
std::string path_of(const char* name) { return directory() + "/" + name; }

Content content_of(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    return fuzz::read_bytes(path);
}

Files files_now() {
    Files files{content_of(path_of("image.bin")), content_of(path_of("out.bin")), {}};
    for (const fs::directory_entry& entry : fs::directory_iterator(directory())) {
        files.names.push_back(entry.path().filename().string());
    }
    std::sort(files.names.begin(), files.names.end());
    return files;
}

fuzz::Bytes pattern(std::size_t size, unsigned seed) {
    fuzz::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + (i >> 9)) & 0xFF);
    return bytes;
}

struct Setup {
    Files before;
    Content blank;  // the image as a creation leaves it, when the run creates one
    fuzz::Bytes new_file;
    std::vector<std::string> arguments;
    bool streamed = false;
};

void lay_out(const Setup& setup) {
    std::error_code ignored;
    fs::remove_all(directory(), ignored);
    fs::create_directory(directory());
    if (setup.before.image) fuzz::write_bytes(path_of("image.bin"), setup.before.image->data(), setup.before.image->size());
    if (setup.before.target) fuzz::write_bytes(path_of("out.bin"), setup.before.target->data(), setup.before.target->size());
    fuzz::write_bytes(path_of("new.bin"), setup.new_file.data(), setup.new_file.size());
}

struct Outcome {
    int code = 0;
    Files after;
    std::optional<Files> at_end;  // what the process left where a termination request ended it
    bool reached = false;
};

Outcome run(const Setup& setup, const fuzz::FaultPlan& plan) {
    lay_out(setup);
    std::vector<const char*> argv;
    for (const std::string& a : setup.arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    fuzz::FaultPlatform platform;
    platform.fail_allocation = setup.streamed;
    Outcome outcome;
    // The program takes a leading '/' for an option: it runs where its files are named from.
    // The fuzzer's own paths are relative to where it was started.
    const fs::path started_in = fs::current_path();
    fs::current_path(directory());
    fuzz::arm_faults(plan, [&] { outcome.at_end = files_now(); });
    outcome.code = run_program(platform, static_cast<int>(setup.arguments.size()), argv.data());
    outcome.reached = fuzz::disarm_faults();
    fs::current_path(started_in);
    outcome.after = files_now();
    return outcome;
}

bool old_or_new(const Content& now, const Content& old, const Content& fresh) { return now == old || now == fresh; }

void check(const Setup& setup, const Outcome& reference, const Outcome& faulted, const std::string& what) {
    const Files& old = setup.before;
    const Files& fresh = reference.after;
    if (faulted.at_end) {
        if (!old_or_new(faulted.at_end->image, old.image, fresh.image) && faulted.at_end->image != setup.blank) {
            fuzz::property_failed("image mixed at the end", what);
        }
        if (!old_or_new(faulted.at_end->target, old.target, fresh.target)) fuzz::property_failed("save partial at the end", what);
        if (faulted.at_end->names != old.names && faulted.at_end->names != fresh.names) {
            fuzz::property_failed("a file left behind at the end", what);
        }
        return;
    }
    if (faulted.code < 0 || faulted.code > 12) fuzz::property_failed("exit code out of range", what);
    if (faulted.after.names != old.names && faulted.after.names != fresh.names) fuzz::property_failed("a file left behind", what);
    if (!old_or_new(faulted.after.target, old.target, fresh.target)) fuzz::property_failed("save partial", what);
    if (!faulted.reached && (faulted.code != reference.code || faulted.after.image != fresh.image)) {
        fuzz::property_failed("a fault that never came changed the outcome", what);
    }
    if (faulted.code == 0 && (faulted.after.image != fresh.image || faulted.after.target != fresh.target)) {
        fuzz::property_failed("exit 0 without the new data", what);
    }
    // A created image is kept whatever follows; it is never short.
    if (!old.image && faulted.after.image && (!setup.blank || faulted.after.image->size() != setup.blank->size())) {
        fuzz::property_failed("image partial", what);
    }
}

Setup make_setup(fuzz::InputReader& input, std::uint8_t what) {
    static const char* const ACTIONS[8][2] = {{"u", "all"}, {"u", "part"}, {"e", "all"}, {"e", "part"},
                                              {"s", "all"}, {"s", "part"}, {"u", "part"}, {"u", "all"}};
    const int action = what & 7;
    const std::size_t size = (what & 0x20) != 0 ? 0x100000 : 0x80000;
    const std::uint32_t offset = input.bytes(3) % size;
    const std::uint32_t length = 1 + input.bytes(3) % static_cast<std::uint32_t>(size);
    Setup setup;
    setup.streamed = action == 7;
    if (action != 6) setup.before.image = pattern(size, 1);
    if ((what & 0x10) != 0) setup.before.target = pattern(0x1000, 3);
    const bool part = std::string(ACTIONS[action][1]) == "part";
    setup.new_file = pattern(action == 1 || action == 6 ? length : size, 2);
    fuzz::apply_patches(input, setup.new_file);
    setup.arguments = {"vortane", "QUETZAL", ACTIONS[action][0], ACTIONS[action][1]};
    if (ACTIONS[action][0][0] == 'u') setup.arguments.push_back("new.bin");
    if (ACTIONS[action][0][0] == 's') setup.arguments.push_back("out.bin");
    setup.arguments.push_back("-i=image.bin");
    setup.arguments.push_back((what & 0x20) != 0 ? "-s=1m" : "-s=512k");
    char value[32];
    if (part) {
        std::snprintf(value, sizeof value, "-o=%x", static_cast<unsigned>(offset));
        setup.arguments.push_back(value);
    }
    if (part && ACTIONS[action][0][0] != 'u') {
        std::snprintf(value, sizeof value, "-l=%u", static_cast<unsigned>(length));
        setup.arguments.push_back(value);
    }
    if ((what & 8) != 0) setup.arguments.push_back("-y");
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t what = input.byte();
    const std::uint8_t how = input.byte();
    fuzz::FaultPlan plan;
    plan.fault = static_cast<fuzz::Fault>(how & 3);
    plan.disk_full = (how & 4) != 0;
    plan.at = static_cast<long>(input.bytes(2) % 1024);
    Setup setup = make_setup(input, what);
    if ((how & 8) != 0 && setup.before.image) plan.fault = fuzz::Fault::LostWrite;
    lay_out(setup);
    setup.before = files_now();

    std::string command;
    for (const std::string& a : setup.arguments) command += a + " ";
    command += "; fault " + std::to_string(static_cast<int>(plan.fault)) + " at " + std::to_string(plan.at);
    if (!setup.before.image) {
        // The image is created before the firmware file is opened, and kept when that fails.
        Setup creation = setup;
        std::replace(creation.arguments.begin(), creation.arguments.end(), std::string("new.bin"), std::string("none.bin"));
        setup.blank = run(creation, fuzz::FaultPlan{}).after.image;
    }
    const Outcome reference = run(setup, fuzz::FaultPlan{});
    const Outcome faulted = run(setup, plan);
    if (std::getenv("VORTANE_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "%s: reference exit %d, exit %d, fault %s, %s\n", command.c_str(), reference.code, faulted.code,
                     faulted.reached ? "reached" : "not reached", faulted.at_end ? "ended by the request" : "ran to its end");
    }
    check(setup, reference, faulted, command + "; exit " + std::to_string(faulted.code));
    return 0;
}
