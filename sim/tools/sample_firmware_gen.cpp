// sample-firmware-gen: writes synthetic but valid firmware for a chosen panel and chip.
//
//   sample-firmware-gen [--pc-type=D|F] [--chip=NAME] [--panel=HEX] [--bios-version=V]
//                       [--bios-date=MM/DD/YY] DIRECTORY
//   sample-firmware-gen --help | --version
//
// Into DIRECTORY (created when missing) it writes, each under the name the program would
// choose for it by default where it has one:
//   the BIOS as a firmware file with header ("0020#0.bio", "0020#1.bio" on a 320x240 panel,
//   "0023#0.bio" on a TKC310), the same BIOS bare ("xpress.rom"), a boot logo for the
//   panel's resolution ("tk3vga.rom", ...), on a 2 MB TK310/410 flash a Quorix image
//   ("quorix.bin"), and the whole flash holding them at their default offsets ("flash.bin",
//   the chip's size: vortane-sim --flash takes it as it stands).
// The options take the values vortane-sim takes (--pc-type, --chip, --panel), so that a
// simulated panel and its firmware match. Defaults: D, sst49lf016c, 0008 (640x480), 1.07,
// 12/31/07.
#include <getopt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "sample_firmware.h"
#include "sim_chips.h"

namespace {

using vortane::sample::Bytes;

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_WRITE = 2;

struct Resolution {
    std::uint16_t logo_code;  // video mode number in the logo header
    const char* name_part;    // of the default logo file name
};
// By the flat-panel resolution code (bits 5:3 of the panel register); 7 is unknown.
constexpr Resolution RESOLUTIONS[8] = {
    {0x121, "qvga"}, {0x101, "vga"},   {0x103, "svga"}, {0x105, "xga"},
    {0x125, "xga+"}, {0x107, "sxga"},  {0x131, "uxga"}, {0x101, "logo"},
};
constexpr std::uint16_t PANEL_RESOLUTION_MASK = 0x38;
constexpr unsigned PANEL_RESOLUTION_SHIFT = 3;
constexpr std::uint8_t LOGO_PLATFORM_TK310 = 3;
constexpr std::uint8_t LOGO_PLATFORM_TKC310 = 4;

struct Options {
    char pc_type = 'D';
    std::string chip = "sst49lf016c";
    std::size_t flash_size = 0x200000;
    std::uint16_t panel = 0x0008;
    std::string bios_version = "1.07";
    std::string bios_date = "12/31/07";
    std::string directory;
};

constexpr const char* USAGE =
    "usage: sample-firmware-gen [--pc-type=D|F] [--chip=NAME] [--panel=HEX] [--bios-version=V] "
    "[--bios-date=MM/DD/YY] DIRECTORY\n";

int usage(const std::string& message) {
    std::fprintf(stderr, "sample-firmware-gen: %s\n", message.c_str());
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

// Every chip the simulator offers, with its size: "sst49lf016c (default, 2 MB), ...".
std::string chip_choices() {
    std::string choices;
    for (const vortane::Chip* chip : vortane::chip_table()) {
        const std::int32_t size = chip->size;
        const std::string size_text = size % 0x100000 == 0 ? std::to_string(size / 0x100000) + " MB"
                                                           : std::to_string(size / 0x400) + " KB";
        choices += choices.empty() ? vortane::sim::sim_chip_name(*chip) + " (default, " + size_text + ")"
                                   : ", " + vortane::sim::sim_chip_name(*chip) + " (" + size_text + ")";
    }
    return choices;
}

int help() {
    std::fputs(USAGE, stdout);
    std::fputs("Writes sample firmware for a simulated panel into DIRECTORY (created when missing).\n"
               "\n"
               "  --pc-type=D|F         D: TK310/410 (default), F: TKC310\n"
               "  --chip=NAME           ",
               stdout);
    std::fputs((chip_choices() + "\n").c_str(), stdout);
    std::fputs("  --panel=HEX           the panel register, up to four digits (default 0008: 640x480)\n"
               "  --bios-version=V      digits, one dot, digits (default 1.07)\n"
               "  --bios-date=MM/DD/YY  eight characters (default 12/31/07)\n"
               "  --help                this text\n"
               "  --version             the version\n",
               stdout);
    return std::fflush(stdout) == 0 ? 0 : EXIT_WRITE;
}

// "1.07" -> 107; false unless digits, one dot, digits.
bool version_number(const std::string& text, std::uint16_t& number) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text.size() > 5) return false;
    unsigned major = 0;
    unsigned minor = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == dot) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        unsigned& part = i < dot ? major : minor;
        part = part * 10 + static_cast<unsigned>(text[i] - '0');
    }
    number = static_cast<std::uint16_t>(major * 100 + minor);
    return true;
}

enum class Request { Write, Help, Version };

// One option with its value (empty without "="), or a word that is none: the directory.
bool take(std::string_view argument, Options& options, std::string& error) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const std::string value = equals == std::string_view::npos ? "" : std::string(argument.substr(equals + 1));
    if (argument.empty() || argument[0] != '-') {
        if (!options.directory.empty()) {
            error = "one DIRECTORY only";
            return false;
        }
        options.directory = std::string(argument);
    } else if (name == "--pc-type" && (value == "D" || value == "F")) {
        options.pc_type = value[0];
    } else if (const std::optional<const vortane::Chip*> chip = vortane::sim::chip_named(value);
               name == "--chip" && chip && *chip != nullptr) {
        options.chip = value;
        options.flash_size = static_cast<std::size_t>((*chip)->size);
    } else if (name == "--panel" && !value.empty() && value.size() <= 4 &&
               value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        options.panel = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
    } else if (name == "--bios-version") {
        std::uint16_t number = 0;
        if (!version_number(value, number)) {
            error = "bad value for --bios-version: '" + value + "'";
            return false;
        }
        options.bios_version = value;
    } else if (name == "--bios-date" && value.size() == 8) {
        options.bios_date = value;
    } else {
        error = "bad option '" + std::string(argument) + "'";
        return false;
    }
    return true;
}

// The options through getopt_long, in the order given ("-": a word that is no option comes
// back as code 1); a value only after "=" (optional_argument), and each option spelled out.
bool parse(int argc, char** argv, Options& options, Request& request, std::string& error) {
    static const char* const names[] = {"pc-type", "chip", "panel", "bios-version", "bios-date", "help", "version"};
    constexpr int HELP = 5;
    constexpr int VERSION = 6;
    std::vector<option> long_options;
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        long_options.push_back({names[i], i < HELP ? optional_argument : no_argument, nullptr, 'A' + i});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    for (;;) {
        const int at = optind;
        const int code = getopt_long(argc, argv, "-", long_options.data(), nullptr);
        if (code == -1) break;
        const std::string_view argument = argv[at];
        const std::string_view name = argument.substr(0, argument.find('='));
        const bool spelled_out = code >= 'A' && name.size() > 2 && name.substr(2) == names[code - 'A'];
        if (code == 'A' + HELP || code == 'A' + VERSION) {
            if (spelled_out) {
                request = code == 'A' + HELP ? Request::Help : Request::Version;
                return true;
            }
        } else if (code == 1 || spelled_out) {
            if (!take(code == 1 ? std::string_view(optarg) : argument, options, error)) return false;
            continue;
        }
        error = "bad option '" + std::string(argument) + "'";
        return false;
    }
    if (optind > 1 && std::string_view(argv[optind - 1]) == "--") {
        error = "bad option '--'";
        return false;
    }
    if (options.directory.empty()) {
        error = "DIRECTORY missing";
        return false;
    }
    return true;
}

bool write(const std::filesystem::path& path, const Bytes& data, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "sample-firmware-gen: can't write '%s'\n", path.string().c_str());
        return false;
    }
    std::printf("%s: %s\n", path.string().c_str(), what);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    Request request = Request::Write;
    std::string error;
    if (!parse(argc, argv, options, request, error)) return usage(error);
    if (request == Request::Help) return help();
    if (request == Request::Version) {
        std::puts("sample-firmware-gen " VORTANE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : EXIT_WRITE;
    }
    std::error_code ignored;
    std::filesystem::create_directories(options.directory, ignored);
    const std::filesystem::path directory(options.directory);

    const unsigned code = (options.panel & PANEL_RESOLUTION_MASK) >> PANEL_RESOLUTION_SHIFT;
    const bool qvga = code == 0;
    const bool tk310 = options.pc_type == 'D';

    vortane::sample::BiosSpec bios_spec;
    bios_spec.id_letter = options.pc_type;
    bios_spec.version = options.bios_version;
    bios_spec.date = options.bios_date;
    const Bytes bios = vortane::sample::make_bios(bios_spec);

    vortane::sample::HeaderSpec header;
    header.device_id = tk310 ? 20 : 23;
    header.variant = qvga ? 1 : 0;
    (void)version_number(options.bios_version, header.version);
    header.material = tk310 ? "TK310/410 BIOS" : "TKC310 BIOS";
    const Bytes bios_file = vortane::sample::make_bios_file(bios, header);
    const std::string bios_name = std::string(tk310 ? "0020" : "0023") + "#" + (qvga ? "1" : "0") + ".bio";

    vortane::sample::LogoSpec logo_spec;
    logo_spec.resolution = RESOLUTIONS[code].logo_code;
    logo_spec.platform = tk310 ? LOGO_PLATFORM_TK310 : LOGO_PLATFORM_TKC310;
    const Bytes logo = vortane::sample::make_logo(logo_spec);
    const std::string logo_name = std::string(tk310 ? "tk3" : "tc3") + RESOLUTIONS[code].name_part + ".rom";

    // Quorix lives on the 2 MB flashes of the TK310/410 only.
    const bool with_qx = tk310 && options.flash_size == 0x200000;
    vortane::sample::FlashSpec flash;
    flash.flash_size = options.flash_size;
    flash.bios = bios;
    flash.logo = logo;

    const std::string version_text = "BIOS " + options.bios_version;
    bool ok = write(directory / bios_name, bios_file, (version_text + " firmware file").c_str()) &&
              write(directory / "xpress.rom", bios, (version_text + " image").c_str()) &&
              write(directory / logo_name, logo, "boot logo");
    if (ok && with_qx) {
        const Bytes qx = vortane::sample::make_qx();
        flash.qx = qx;
        ok = write(directory / "quorix.bin", qx, "Quorix image");
    }
    if (ok) {
        ok = write(directory / "flash.bin", vortane::sample::make_flash_image(flash),
                   (options.chip + " flash contents").c_str());
    }
    return ok ? 0 : EXIT_WRITE;
}
