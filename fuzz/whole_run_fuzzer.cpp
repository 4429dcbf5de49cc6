// A whole run in image-file mode on an arbitrary image, in-process: info of ALL, PART, BIOS,
// LOGO and QX, and dump of them with arbitrary keys. The image is a sample flash (or an erased
// one) with the input's patches laid over it, relative to the start of the data type's region,
// so a few bytes of input reach every header of a 2 MB image.
//
// Input:
//   byte 0  bits 0-2 what (info/dump of ALL, BIOS, LOGO, QX), bit 3 PART instead of ALL with
//           -o/-l, bits 4-5 flash size (512 KB, 512 KB, 1 MB, 2 MB; the small one is four
//           times faster to run), bit 6 -c, bit 7 -b
//   byte 1  bit 0 erased instead of sample firmware, bit 1 the keys end with Enter (else Q),
//           bit 2 give -o, bit 3 give -l (always for PART)
//   3 bytes the -o value (hexadecimal), 3 bytes the -l value (decimal)
//   1 byte  n, then n keys
//   the rest: patches (fuzz_support.h)
// Properties: the exit code is one of 0 to 12; stderr holds nothing but errors, and holds one
// exactly when the run fails; the image file is never changed by these read-only actions.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "fuzz_support.h"
#include "sample_firmware.h"

using namespace vortane;

namespace {

const fuzz::Bytes& base_image(std::size_t flash_size, bool erased) {
    static std::map<std::pair<std::size_t, bool>, fuzz::Bytes> images;
    auto& image = images[{flash_size, erased}];
    if (image.empty()) {
        sample::FlashSpec fields;
        fields.flash_size = flash_size;
        if (!erased) {
            fields.bios = sample::make_bios();
            fields.logo = sample::make_logo();
            if (flash_size == 0x200000) fields.qx = sample::make_qx();
        }
        image = sample::make_flash_image(fields);
    }
    return image;
}

std::size_t region_start(int what, std::size_t flash_size) {
    switch (what & 3) {
    case 1: return sample::bios_offset(flash_size);
    case 2: return sample::logo_offset(flash_size);
    default: return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const DATA_TYPES[4] = {"all", "bios", "logo", "qx"};
    static const char* const SIZES[4] = {"512k", "512k", "1m", "2m"};
    static const std::size_t SIZE_BYTES[4] = {0x80000, 0x80000, 0x100000, 0x200000};

    fuzz::InputReader input(data, size);
    const std::uint8_t what = input.byte();
    const std::uint8_t how = input.byte();
    const std::uint32_t offset = input.bytes(3);
    const std::uint32_t length = input.bytes(3);
    const fuzz::Bytes keys = input.take(input.byte());

    const bool part = (what & 8) != 0 && (what & 3) == 0;
    const std::size_t flash_size = SIZE_BYTES[(what >> 4) & 3];
    fuzz::Bytes image = base_image(flash_size, (how & 1) != 0);
    fuzz::apply_patches(input, image, region_start(what, flash_size));
    const std::string path = fuzz::scratch_file("image.bin");
    fuzz::write_bytes(path, image.data(), image.size());

    std::vector<std::string> arguments{"vortane", "QUETZAL", (what & 4) != 0 ? "d" : "i",
                                       part ? "part" : DATA_TYPES[what & 3], "-i=" + path,
                                       std::string("-s=") + SIZES[(what >> 4) & 3]};
    if ((what & 0x40) != 0) arguments.push_back("-c");
    if ((what & 0x80) != 0) arguments.push_back("-b");
    char value[32];
    if (part || (how & 4) != 0) {
        std::snprintf(value, sizeof value, "-o=%x", static_cast<unsigned>(offset));
        arguments.push_back(value);
    }
    if (part || (how & 8) != 0) {
        std::snprintf(value, sizeof value, "-l=%u", static_cast<unsigned>(length));
        arguments.push_back(value);
    }
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    fuzz::FuzzPlatform platform;
    platform.keep_output = std::getenv("VORTANE_FUZZ_SHOW") != nullptr;
    platform.set_keys(keys.data(), keys.size());
    platform.end_key = (how & 2) != 0 ? 13 : 'Q';
    const int code = run_program(platform, static_cast<int>(arguments.size()), argv.data());

    std::string command;
    for (const std::string& a : arguments) command += a + " ";
    if (platform.keep_output) std::fprintf(stderr, "%s\nexit %d\n%s%s\n", command.c_str(), code, platform.out.c_str(), platform.err.c_str());
    if (code < 0 || code > 12) fuzz::property_failed("exit code out of range", command + std::to_string(code));
    if (!platform.err.empty() && platform.err.rfind("\nERROR: ", 0) != 0) {
        fuzz::property_failed("stderr holds something else than errors", command + "\n" + platform.err);
    }
    if ((code == 0) != platform.err.empty()) {
        fuzz::property_failed("errors and exit code disagree", command + std::to_string(code) + "\n" + platform.err);
    }
    if (fuzz::read_bytes(path) != image) fuzz::property_failed("a read-only action changed the image", command);
    return 0;
}
