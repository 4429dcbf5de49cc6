// An update in image-file mode from an arbitrary firmware file, run twice on the same image:
// once with the file buffer and once without (the streamed path). Both paths must give the
// same result: the same exit code, the same errors, the same lines apart from the ones that
// name the path and where progress figures stand, and the same image afterwards.
//
// Input:
//   byte 0  bits 0-2 the data type (ALL, PART with -o, BIOS, LOGO, QX, BIOS under a name
//           without ".rom", LOGO, QX), bit 3 an erased image instead of the sample firmware,
//           bit 4 the file is the rest of the input as it stands (else patches over a sample)
//   3 bytes -o for PART (hexadecimal, below the flash size), or the length the sample is cut to
//   the rest: the file, or patches (fuzz_support.h)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "content_check_harness.h"
#include "fuzz_support.h"
#include "sample_firmware.h"

using namespace vortane;

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
    fuzz::Bytes image;
};

// The lines that only one of the paths prints.
std::string common_lines(std::string text) {
    for (const char* line : {"Not enough memory for file buffer!\n", "Standard buffer is used for file read.\n"}) {
        const std::size_t at = text.find(line);
        if (at != std::string::npos) text.erase(at, std::string(line).size());
    }
    // The load step's line, at the start of a line: a boot logo's name may hold the same text.
    const std::size_t line_start = text.find("\nLoad ");
    const std::size_t load = line_start == std::string::npos ? line_start : line_start + 1;
    if (load != std::string::npos) {
        const std::size_t end = text.find("OK  \n", load);
        if (end != std::string::npos) text.erase(load, end + 5 - load);
    }
    return text;
}

Outcome update(const fuzz::Bytes& image, const std::vector<std::string>& arguments, bool with_buffer) {
    const std::string path = fuzz::scratch_file("image.bin");
    fuzz::write_bytes(path, image.data(), image.size());
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    fuzz::FuzzPlatform platform;
    platform.keep_output = true;
    platform.fail_allocation = !with_buffer;
    const int code = run_program(platform, static_cast<int>(arguments.size()), argv.data());
    return {code, common_lines(fuzz::without_progress(platform.out)), platform.err, fuzz::read_bytes(path)};
}

const fuzz::Bytes& sample_part(int kind) {
    static std::map<int, fuzz::Bytes> parts;
    fuzz::Bytes& part = parts[kind];
    if (part.empty()) {
        switch (kind) {
        case 0: part = sample::make_bios(); break;
        case 1: part = sample::make_bios_file(sample::make_bios()); break;
        case 2: part = sample::make_logo(); break;
        default: part = sample::make_qx(); break;
        }
    }
    return part;
}

const fuzz::Bytes& base_image(std::size_t flash_size, bool erased) {
    static std::map<std::pair<std::size_t, bool>, fuzz::Bytes> images;
    fuzz::Bytes& image = images[{flash_size, erased}];
    if (image.empty()) {
        sample::FlashSpec fields;
        fields.flash_size = flash_size;
        if (!erased) {
            // Older contents than the samples the files start from, so that an update has work.
            sample::BiosSpec bios;
            bios.version = "1.06";
            fields.bios = sample::make_bios(bios);
            sample::LogoSpec logo;
            logo.name = "Older Logo";
            fields.logo = sample::make_logo(logo);
            if (flash_size == 0x200000) {
                sample::QxSpec qx;
                qx.code16.version = 2;
                fields.qx = sample::make_qx(qx);
            }
        }
        image = sample::make_flash_image(fields);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const TYPES[8] = {"all", "part", "bios", "logo", "qx", "bios", "logo", "qx"};
    static const char* const NAMES[8] = {"f.bin", "f.bin", "f.rom", "f.bin", "f.bin", "f.bin", "f.bin", "f.bin"};
    static const int SAMPLES[8] = {2, 3, 0, 2, 3, 1, 2, 3};
    // The firmware file goes by a relative name: one that begins with '/' is an option group on
    // this command line. (The process stays where it is: libFuzzer's paths are relative too.)
    static const std::string scratch = std::filesystem::relative(fuzz::scratch_directory()).string();
    fuzz::InputReader input(data, size);
    const std::uint8_t choices = input.byte();
    const std::uint32_t value = input.bytes(3);
    const int type = choices & 7;
    const bool qx = TYPES[type][0] == 'q';
    const std::size_t flash_size = qx ? 0x200000 : 0x80000;

    fuzz::Bytes file;
    if ((choices & 0x10) != 0) {
        file = input.take_rest();
    } else {
        file = sample_part(SAMPLES[type]);
        if (value != 0 && value < file.size()) file.resize(value);
        fuzz::apply_patches(input, file);
    }
    const std::string name = scratch + "/" + NAMES[type];
    fuzz::write_bytes(name, file.data(), file.size());

    std::vector<std::string> arguments{"vortane", "QUETZAL",   "-c", "-i=" + fuzz::scratch_file("image.bin"),
                                       qx ? "-s=2m" : "-s=512k", "u", TYPES[type], name};
    if (type == 1) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "-o=%x", static_cast<unsigned>(value % flash_size));
        arguments.push_back(offset);
    }
    const fuzz::Bytes& image = base_image(flash_size, (choices & 8) != 0);
    const Outcome buffered = update(image, arguments, true);
    const Outcome streamed = update(image, arguments, false);

    std::string command;
    for (const std::string& a : arguments) command += a + " ";
    // The one difference the checks are meant to have: in memory the BIOS check finds the maker's
    // signature in any letter case (a bare BIOS is all data; with a header the PC type stops
    // the check before it looks).
    const bool bios = TYPES[type][0] == 'b';
    const bool meant_to_agree = !bios || fuzz::bios_signature_searches_agree(file);
    const bool alike = buffered.code == streamed.code && buffered.err == streamed.err && buffered.out == streamed.out;
    if (!alike && meant_to_agree) {
        fuzz::property_failed("the update's two paths differ",
                              command + "\nbuffered: " + std::to_string(buffered.code) + "\n" + buffered.out +
                                  buffered.err + "\nstreamed: " + std::to_string(streamed.code) + "\n" +
                                  streamed.out + streamed.err);
    }
    if (std::getenv("VORTANE_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "%s\nexit %d\n%s%s\n", command.c_str(), buffered.code, buffered.out.c_str(), buffered.err.c_str());
    }
    if (meant_to_agree && buffered.image != streamed.image) fuzz::property_failed("the update's two paths leave different images", command);
    if (buffered.code != 0 && buffered.out.find("Erase") == std::string::npos && buffered.image != image) {
        fuzz::property_failed("a refused update changed the image", command);
    }
    return 0;
}
