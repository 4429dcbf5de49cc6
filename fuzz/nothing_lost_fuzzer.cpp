// Update, erase and save on image files, run in-process with a write failure, an fsync failure,
// a lost write (reported done, never written) or a termination request injected at a chosen
// call (fault_injection.h), and once without for the new data. Another program may act
// meanwhile: change the data file once the image is touched (overwrite a piece, cut it, rename
// another file over it), or rename a copy of the image over its name just before the run locks
// it. Properties: where a termination request ends the run, the image and the save target each
// hold their old or their new data, never a mix; whatever happens, a save target is never
// partial, an update that creates its image leaves it only complete with the new data, and no
// temporary file is left; a run that exits 0 left exactly the new data, under the image's name
// (so an erase or a write that was lost is caught by its read-back); the other program's act
// alone changes nothing of the outcome; a fault that is never reached changes nothing either.
//
// Input:
//   byte 0  bits 0-2 the action (u all, u part, e all, e part, s all, s part, u part creating
//           the image, u all streamed), bit 3 -y, bit 4 out.bin exists, bit 5 1 MB flash
//   byte 1  bits 0-1 the fault (none, write, fsync, termination), bit 2 the disk stays full,
//           bit 3 a lost write instead (not while an image is created: its fill is not read back),
//           bits 4-5 the data file's change (none, overwritten, cut, renamed over; updates of
//           an existing image), bit 6 the image renamed over before its lock (existing image)
//   2 bytes the call the fault hits (modulo 1024), 3 bytes -o (hexadecimal), 3 bytes -l
//   1 byte, with a change or a rename only: the call on the image the change comes before
//   the rest: patches over the new data (fuzz_support.h)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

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

// The other program's own files (other.bin, race.bin) are not counted among the names.
Files files_now() {
    Files files{content_of(path_of("image.bin")), content_of(path_of("out.bin")), {}};
    for (const fs::directory_entry& entry : fs::directory_iterator(directory())) {
        const std::string name = entry.path().filename().string();
        if (name != "other.bin" && name != "race.bin") files.names.push_back(name);
    }
    std::sort(files.names.begin(), files.names.end());
    return files;
}

fuzz::Bytes pattern(std::size_t size, unsigned seed) {
    fuzz::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + (i >> 9)) & 0xFF);
    return bytes;
}

enum class Change { None, Overwritten, Cut, RenamedOver };

// What another program does during the run.
struct Meddling {
    Change change = Change::None;
    bool rename_image = false;
    unsigned at = 0;  // the call on image.bin that the change comes before
};

struct Setup {
    Files before;
    fuzz::Bytes new_file;
    std::vector<std::string> arguments;
    bool streamed = false;
    Meddling meddling;
};

void lay_out(const Setup& setup) {
    std::error_code ignored;
    fs::remove_all(directory(), ignored);
    fs::create_directory(directory());
    if (setup.before.image) fuzz::write_bytes(path_of("image.bin"), setup.before.image->data(), setup.before.image->size());
    if (setup.before.target) fuzz::write_bytes(path_of("out.bin"), setup.before.target->data(), setup.before.target->size());
    fuzz::write_bytes(path_of("new.bin"), setup.new_file.data(), setup.new_file.size());
    const fuzz::Bytes other = pattern(setup.new_file.size(), 11);
    fuzz::write_bytes(path_of("other.bin"), other.data(), other.size());
    // A copy of the image: renamed over the name, it leaves the run the same bytes to work on.
    if (setup.before.image) fuzz::write_bytes(path_of("race.bin"), setup.before.image->data(), setup.before.image->size());
}

std::string name_of(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0) return {};
    return fs::path(std::string(target, static_cast<std::size_t>(n))).filename().string();
}

void change_data_file(const Setup& setup) {
    const std::size_t size = setup.new_file.size();
    switch (setup.meddling.change) {
    case Change::None: break;
    case Change::Overwritten: {
        fuzz::Bytes changed = setup.new_file;
        const std::size_t from = (std::size_t{setup.meddling.at} * 4099) % size;
        for (std::size_t i = from; i < std::min(size, from + 4096); ++i) changed[i] = static_cast<std::uint8_t>(~changed[i]);
        // In place, the same inode: a write through a descriptor of its own.
        if (std::FILE* file = std::fopen(path_of("new.bin").c_str(), "r+b")) {
            (void)std::fwrite(changed.data(), 1, changed.size(), file);
            std::fclose(file);
        }
        break;
    }
    case Change::Cut: fs::resize_file(path_of("new.bin"), (std::size_t{setup.meddling.at} * 97) % size); break;
    case Change::RenamedOver: fs::rename(path_of("other.bin"), path_of("new.bin")); break;
    }
}

// The other program: the rename over the image at the first lock, the change of the data file
// before the chosen call on the image.
void meddle(const Setup& setup) {
    auto image_calls = std::make_shared<unsigned>(0);
    auto renamed = std::make_shared<bool>(false);
    auto changed = std::make_shared<bool>(false);
    fuzz::observe_calls([=, &setup](fuzz::Call call, int fd) {
        if (call == fuzz::Call::Lock && setup.meddling.rename_image && !*renamed) {
            *renamed = true;
            fs::rename(path_of("race.bin"), path_of("image.bin"));
        }
        if (call == fuzz::Call::Lock || setup.meddling.change == Change::None || *changed) return;
        if (name_of(fd) != "image.bin" || (*image_calls)++ != setup.meddling.at % 32) return;
        *changed = true;
        change_data_file(setup);
    });
}

struct Outcome {
    int code = 0;
    Files after;
    std::optional<Files> at_end;  // what the process left where a termination request ended it
    bool reached = false;
};

Outcome run(const Setup& setup, const fuzz::FaultPlan& plan, bool meddled) {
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
    if (meddled) meddle(setup);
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
        if (!old_or_new(faulted.at_end->image, old.image, fresh.image)) fuzz::property_failed("image mixed at the end", what);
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
    // An update that creates its image leaves one only when it succeeded, with the new data.
    if (!old.image && faulted.after.image && faulted.after.image != fresh.image) fuzz::property_failed("image partial", what);
    if (!old.image && faulted.code != 0 && faulted.after.image) fuzz::property_failed("a failed creation left its image", what);
}

Setup make_setup(fuzz::InputReader& input, std::uint8_t what, std::uint8_t how) {
    static const char* const ACTIONS[8][2] = {{"u", "all"}, {"u", "part"}, {"e", "all"}, {"e", "part"},
                                              {"s", "all"}, {"s", "part"}, {"u", "part"}, {"u", "all"}};
    const int action = what & 7;
    const std::size_t size = (what & 0x20) != 0 ? 0x100000 : 0x80000;
    const std::uint32_t offset = input.bytes(3) % size;
    const std::uint32_t length = 1 + input.bytes(3) % static_cast<std::uint32_t>(size);
    Setup setup;
    setup.streamed = action == 7;
    if (action != 6) setup.before.image = pattern(size, 1);
    // The data file changes only once the image is touched, when the data are read: before that
    // a change is simply other data. A rename over the image needs an image.
    const bool updates_existing = action == 0 || action == 1 || action == 7;
    if (updates_existing) setup.meddling.change = static_cast<Change>((how >> 4) & 3);
    if (action != 6) setup.meddling.rename_image = (how & 0x40) != 0;
    if (setup.meddling.change != Change::None || setup.meddling.rename_image) setup.meddling.at = input.byte();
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
    Setup setup = make_setup(input, what, how);
    if ((how & 8) != 0 && setup.before.image) plan.fault = fuzz::Fault::LostWrite;
    lay_out(setup);
    setup.before = files_now();

    std::string command;
    for (const std::string& a : setup.arguments) command += a + " ";
    command += "; fault " + std::to_string(static_cast<int>(plan.fault)) + " at " + std::to_string(plan.at) + "; change " +
               std::to_string(static_cast<int>(setup.meddling.change)) + " at " + std::to_string(setup.meddling.at) +
               (setup.meddling.rename_image ? "; image renamed over" : "");
    const Outcome reference = run(setup, fuzz::FaultPlan{}, false);
    const bool meddled = setup.meddling.change != Change::None || setup.meddling.rename_image;
    if (meddled) {
        const Outcome alone = run(setup, fuzz::FaultPlan{}, true);
        if (alone.code != reference.code || alone.after.image != reference.after.image ||
            alone.after.target != reference.after.target || alone.after.names != reference.after.names) {
            fuzz::property_failed("the other program's act changed the outcome",
                                  command + "; exit " + std::to_string(alone.code) + " instead of " +
                                      std::to_string(reference.code));
        }
    }
    const Outcome faulted = run(setup, plan, meddled);
    if (std::getenv("VORTANE_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "%s: reference exit %d, exit %d, fault %s, %s\n", command.c_str(), reference.code, faulted.code,
                     faulted.reached ? "reached" : "not reached", faulted.at_end ? "ended by the request" : "ran to its end");
    }
    check(setup, reference, faulted, command + "; exit " + std::to_string(faulted.code));
    return 0;
}
