/*
 * Turns the command line into a SimCommandLine in two layers. getopt_long walks the words, finds
 * where the options end and picks out --help and --version; Parser then takes each word whole,
 * checks its value, stores it in SimConfig and words the errors. Limits that depend on the chip
 * wait for Parser::check at the very end, since a later --chip may still change them. An option's
 * name stands in NAMES, in Parser and in the usage text, and these have to agree. getopt_long
 * keeps its place in globals, so two parses must not run at once.
 */
#include "sim_options.h"

#include <getopt.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

#include <string>

#include "sim_chips.h"

namespace vortane::sim {

namespace {

constexpr std::uint64_t MAX_BYTE = 0xFF;
constexpr std::uint64_t MAX_WORD = 0xFFFF;
constexpr std::uint64_t MAX_DWORD = 0xFFFFFFFF;
constexpr std::uint64_t MAX_QWORD = ~std::uint64_t{0};
constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;

// Hexadecimal digits, with or without "0x"; nothing else.
std::optional<std::uint64_t> parse_hex(std::string_view text, std::uint64_t max) {
    // The prefix goes only when a digit or more follows it: "0x1F" becomes "1F", while a bare "0x"
    // stays whole and fails below at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // Sixteen digits fill 64 bits exactly, so the shift below cannot push a digit out. Leading
    // zeros count towards the sixteen.
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // The shift binds tighter than the |, so each digit enters at the low end: "1F" gives 1,
        // then 1 * 16 + 15 = 31.
        value = value << 4 | digit;
    }
    // The caller's limit is what makes its later narrowing cast lossless; 100 against MAX_BYTE is
    // refused here instead of turning into 0.
    if (value > max) return std::nullopt;
    return value;
}

std::string bad_value(std::string_view option, std::string_view value) {
    return "bad value for " + std::string(option) + ": '" + std::string(value) + "'";
}

// At least six digits, more if the offset needs them; the eight of a full 32-bit value still fit
// the buffer.
std::string hex_offset(std::uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", offset);
    return text;
}

// Writes straight into the caller's SimConfig, which must outlive it. Nothing is rolled back on an
// error: the options stored before the bad one remain. In each bool method false means that error
// has been set.
class Parser {
public:
    explicit Parser(SimConfig& config) : config_(config) {}

    bool option(std::string_view argument, std::string& error);
    bool check(std::string& error) const;

private:
    bool valued(std::string_view name, std::string_view value, std::string& error);
    bool chip(std::string_view name, std::string_view value, std::string& error);
    bool jedec_id(std::string_view name, std::string_view value, std::string& error);
    bool pc_type(std::string_view name, std::string_view value, std::string& error);
    bool lock_at(std::string_view name, std::string_view value, std::string& error);

    // Leaves out untouched on failure, and names the option and its text in the error as they were
    // typed.
    bool hex(std::string_view name, std::string_view value, std::uint64_t max, std::uint64_t& out,
             std::string& error) const {
        const std::optional<std::uint64_t> parsed = parse_hex(value, max);
        if (!parsed) {
            error = bad_value(name, value);
            return false;
        }
        out = *parsed;
        return true;
    }

    SimConfig& config_;
};

bool Parser::option(std::string_view argument, std::string& error) {
    // Only the first '=' divides the word, so --flash=a=b names the file "a=b". Without one, find
    // gives npos and the name is the whole word.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? argument.substr(equals + 1) : std::string_view{};

    // A flag is refused as soon as an '=' is present, even with nothing after it: --kbc-busy= is
    // an error too.
    auto flag = [&](bool& target) {
        if (has_value) {
            error = "option " + std::string(name) + " takes no value";
            return false;
        }
        target = true;
        return true;
    };
    if (name == "--protected-mode") return flag(config_.protected_mode);
    if (name == "--kbc-busy") return flag(config_.kbc_busy);
    if (name == "--no-file-buffer") return flag(config_.no_file_buffer);

    // The names are tested before the value, so that a misspelt option is reported as unknown and
    // not as lacking a value. A name listed here also needs its branch in valued().
    const bool known = name == "--flash" || name == "--chip" || name == "--jedec-id" || name == "--pc-type" ||
                       name == "--signature-at" || name == "--panel" || name == "--ball-options" ||
                       name == "--rom-config" || name == "--locks" || name == "--lock-at" ||
                       name == "--fail-program" || name == "--fail-erase" || name == "--report";
    if (!known) {
        error = "unknown option '" + std::string(argument) + "'";
        return false;
    }
    // "--flash" and "--flash=" end the same way. The methods called from valued() can therefore
    // count on at least one character.
    if (!has_value || value.empty()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
    }

    return valued(name, value, error);
}

// One option with its value: the option's name is known and the value is not empty.
bool Parser::valued(std::string_view name, std::string_view value, std::string& error) {
    // Shared by the numeric branches, each of which copies it into the config only after hex() has
    // accepted the text.
    std::uint64_t number = 0;
    if (name == "--flash") {
        config_.flash_file = std::string(value);
    } else if (name == "--report") {
        config_.report_file = std::string(value);
    } else if (name == "--chip") {
        return chip(name, value, error);
    } else if (name == "--jedec-id") {
        return jedec_id(name, value, error);
    } else if (name == "--pc-type") {
        return pc_type(name, value, error);
    } else if (name == "--signature-at") {
        // An offset within the 64 KB area, so FFFF is the last one allowed; E000 stands for
        // physical FE000h.
        if (!hex(name, value, BIOS_AREA_SIZE - 1, number, error)) return false;
        config_.signature_at = static_cast<std::uint32_t>(number);
    } else if (name == "--panel") {
        if (!hex(name, value, MAX_WORD, number, error)) return false;
        config_.panel = static_cast<std::uint16_t>(number);
    } else if (name == "--ball-options") {
        if (!hex(name, value, MAX_DWORD, number, error)) return false;
        config_.ball_options = static_cast<std::uint32_t>(number);
    } else if (name == "--rom-config") {
        if (!hex(name, value, MAX_QWORD, number, error)) return false;
        config_.rom_config = number;
    } else if (name == "--locks") {
        if (!hex(name, value, MAX_BYTE, number, error)) return false;
        config_.locks = static_cast<std::uint8_t>(number);
    } else if (name == "--lock-at") {
        return lock_at(name, value, error);
    } else if (name == "--fail-program") {
        // Any 32-bit offset passes for now; check() compares it with the chip's size once the
        // whole line has been read. The same holds for --fail-erase.
        if (!hex(name, value, MAX_DWORD, number, error)) return false;
        config_.failures.program_offset = static_cast<std::uint32_t>(number);
    } else if (name == "--fail-erase") {
        if (!hex(name, value, MAX_DWORD, number, error)) return false;
        config_.failures.erase_offset = static_cast<std::uint32_t>(number);
    }
    // A name that matches no branch also arrives here and counts as accepted, with nothing stored.
    return true;
}

bool Parser::chip(std::string_view name, std::string_view value, std::string& error) {
    // The optional tells an unknown name from a found chip; what is stored is the pointer inside
    // it.
    const std::optional<const Chip*> chip = chip_named(value);
    if (!chip) {
        error = bad_value(name, value);
        return false;
    }
    config_.chip = *chip;
    return true;
}

bool Parser::jedec_id(std::string_view name, std::string_view value, std::string& error) {
    // Without a comma both halves are left empty, so one test covers a missing comma and a bad
    // number. In "1,2,3" the second half is "2,3", which parse_hex refuses at its comma.
    const std::size_t comma = value.find(',');
    const std::optional<std::uint64_t> manufacturer =
        comma == std::string_view::npos ? std::nullopt : parse_hex(value.substr(0, comma), MAX_BYTE);
    const std::optional<std::uint64_t> device =
        comma == std::string_view::npos ? std::nullopt : parse_hex(value.substr(comma + 1), MAX_BYTE);
    if (!manufacturer || !device) {
        error = bad_value(name, value);
        return false;
    }
    // Stored only when both halves are good, so the config never gets one ID from this option
    // without the other.
    config_.jedec_manufacturer = static_cast<std::uint8_t>(*manufacturer);
    config_.jedec_device = static_cast<std::uint8_t>(*device);
    return true;
}

bool Parser::pc_type(std::string_view name, std::string_view value, std::string& error) {
    // Has to be a case of its own, as a longer word is otherwise an error. "none" clears the
    // letter; a single character is taken as it is, with its case kept.
    if (value == "none") {
        config_.pc_type.reset();
    } else if (value.size() == 1) {
        config_.pc_type = value[0];
    } else {
        error = bad_value(name, value);
        return false;
    }
    return true;
}

bool Parser::lock_at(std::string_view name, std::string_view value, std::string& error) {
    // OFFSET:HEX is split at the first colon, and a missing colon fails like a bad number:
    // "10000:1" gives offset 0x10000 and lock value 1.
    const std::size_t colon = value.find(':');
    const std::optional<std::uint64_t> offset =
        colon == std::string_view::npos ? std::nullopt : parse_hex(value.substr(0, colon), MAX_DWORD);
    const std::optional<std::uint64_t> lock =
        colon == std::string_view::npos ? std::nullopt : parse_hex(value.substr(colon + 1), MAX_BYTE);
    if (!offset || !lock) {
        error = bad_value(name, value);
        return false;
    }
    // The option may be repeated, and the order is kept: SimPlatform applies the entries in turn,
    // so the last one for a block wins. They override --locks wherever that stands on the line.
    config_.lock_at.push_back({static_cast<std::uint32_t>(*offset), static_cast<std::uint8_t>(*lock)});
    return true;
}

// What can only be checked once the chip is known.
bool Parser::check(std::string& error) const {
    // Looks at the finished config, so it must run after the last option. With no --chip on the
    // line it measures against the chip that SimConfig starts with.
    const ChipGeometry chip = geometry_of(config_.chip);
    // A chip without lock registers is refused only if a --lock-at was given; --locks alone
    // passes, and SimPlatform then ignores it.
    for (const LockSetting& lock : config_.lock_at) {
        if (!chip.lock_registers) {
            error = std::string("--lock-at: ") + chip.name + " has no block-locking registers";
            return false;
        }
        // The size itself is already outside: on a chip of 0x80000 bytes, 7FFFF is the last offset
        // accepted.
        if (lock.offset >= chip.size) {
            error = "--lock-at: offset " + hex_offset(lock.offset) + " lies beyond the " + chip.name;
            return false;
        }
    }
    const std::pair<const char*, std::optional<std::uint32_t>> failures[] = {
        {"--fail-program", config_.failures.program_offset},
        {"--fail-erase", config_.failures.erase_offset},
    };
    for (const auto& [option, offset] : failures) {
        // An unset offset means that no failure was asked for, and is skipped. Offset 0 is a real
        // one, which is why these are optionals.
        if (offset && *offset >= chip.size) {
            error = std::string(option) + ": offset " + hex_offset(*offset) + " lies beyond the " + chip.name;
            return false;
        }
    }
    return true;
}

// The options as getopt_long knows them: a value only after "=" (optional_argument), so that
// "--flash FILE" stays an error as it always was. The value of each is its index.
const char* const NAMES[] = {
    "flash",  "chip",  "jedec-id",     "pc-type",    "signature-at", "panel",       "ball-options",
    "rom-config", "locks", "lock-at", "fail-program", "fail-erase", "report", "protected-mode",
    "kbc-busy", "no-file-buffer", "help", "version",
};
// An index into NAMES, as are the two below. Inserting a name before one of them means moving
// these numbers; the assertion catches a changed count but not a changed order.
constexpr int FIRST_FLAG = 13;  // protected-mode: the flags, taking no value, from here on
constexpr int HELP = 16;
constexpr int VERSION = 17;
static_assert(std::size(NAMES) == VERSION + 1);

// With a null flag pointer getopt_long returns the last field, here the index. The indexes must
// stay below 63, the code of '?', which getopt_long returns for an error. The entry of nulls and
// zeros ends the table.
std::vector<option> long_options() {
    std::vector<option> options;
    for (int i = 0; i < static_cast<int>(std::size(NAMES)); ++i) {
        options.push_back({NAMES[i], i < FIRST_FLAG ? optional_argument : no_argument, nullptr, i});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// getopt_long also takes an unambiguous abbreviation; here an option is spelled out.
bool spelled_out(std::string_view argument, int index) {
    const std::string_view name = argument.substr(0, argument.find('='));
    return name.size() > 2 && name.substr(2) == NAMES[index];
}

}  // namespace

// The result is reset first, so nothing from an earlier parse survives. A request for help or the
// version returns before check(), and before any later word is read.
bool parse_sim_command_line(const std::vector<std::string>& arguments, SimCommandLine& result, std::string& error) {
    result = SimCommandLine{};
    Parser parser(result.config);
    // getopt_long wants pointers to writable characters. The copies must keep their size and place
    // from here on, as argv and the views taken from it point into them.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{const_cast<char*>("vortane-sim")};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The closing null pointer is not counted: two arguments make four entries in argv and an argc
    // of 3.
    const int argc = static_cast<int>(argv.size()) - 1;
    const std::vector<option> options = long_options();

    // "+": the options end at the first word that is none ("--" is taken as their end).
    optind = 0;
    // Keeps getopt_long from printing its own messages; errors leave only through the error
    // string.
    opterr = 0;
    for (;;) {
        // Read before the call, which moves optind past the word. The zero that makes glibc start
        // afresh holds only until the first call, and scanning then begins at word 1.
        const int at = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), "+", options.data(), nullptr);
        if (code == -1) break;
        const std::string_view argument = argv[static_cast<std::size_t>(at)];
        // The test for '?' has to come first, because that code is no index into NAMES.
        if (code == '?' || !spelled_out(argument, code)) {
            // Unknown, or a flag given a value: the parser's own message says which.
            if (!parser.option(argument, error)) return false;
            error = "unknown option '" + std::string(argument) + "'";
            return false;
        }
        if (code == HELP || code == VERSION) {
            result.request = code == HELP ? SimCommandLine::Request::Help : SimCommandLine::Request::Version;
            return true;
        }
        if (!parser.option(argument, error)) return false;
    }
    // A "--" leaves optind just behind it, so the word before tells why the scan stopped. In
    // "--kbc-busy foo" that word is "--kbc-busy", and foo is refused; with nothing left over, "--"
    // may be omitted.
    if (optind < argc && std::string_view(argv[static_cast<std::size_t>(optind) - 1]) != "--") {
        error = "unknown option '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'";
        return false;
    }
    // argv has the program's name in front, so word n of argv is n - 1 here. For "--kbc-busy -- a"
    // optind is 3, and the copy starts at index 2, the "a".
    result.program_arguments.assign(arguments.begin() + (optind - 1), arguments.end());
    return parser.check(error);
}

const char* sim_usage_text() {
    // Built at the first call, because the chip names are fetched at run time, and static so that
    // the returned pointer stays valid.
    static const std::string text = std::string("usage: vortane-sim [SIM-OPTION ...] -- [PROGRAM-ARGUMENT ...]\n"
           "Runs vortane in device mode on a simulated TK310/410 panel or TKC310 panel PC.\n"
           "\n"
           "  --flash=FILE            the chip's contents, loaded at power-on and written back\n"
           "  --chip=NAME             ") + sim_chip_names() + "\n" +
           std::string(
           "  --jedec-id=MM,DD        the IDs the chip answers with\n"
           "  --pc-type=C|none        the letter after the maker's signature (default D)\n"
           "  --signature-at=HEX      where the signature lies in F0000h-FFFFFh (default E000)\n"
           "  --panel=HEX             the panel register (default 0008: 640x480)\n"
           "  --ball-options=HEX      MSR 0x51400015 (default 00000010)\n"
           "  --rom-config=HEX        MSR 0x1808 (default 0400000000000000)\n"
           "  --locks=HEX             every block-locking register at power-on (default 01)\n"
           "  --lock-at=OFFSET:HEX    the block-locking register of one block\n"
           "  --protected-mode        the processor already runs in protected mode\n"
           "  --kbc-busy              the keyboard controller takes no command\n"
           "  --fail-program=OFFSET   programming the byte at OFFSET fails\n"
           "  --fail-erase=OFFSET     erasing the unit holding OFFSET fails\n"
           "  --no-file-buffer        the program's one large allocation fails\n"
           "  --report=FILE           the panel's state after the run, as JSON\n"
           "  --help                  this text\n"
           "  --version               the version\n"
           "\n"
           "The exit code is the program's; 125 is an error of the simulator itself.\n");
    return text.c_str();
}

}  // namespace vortane::sim
