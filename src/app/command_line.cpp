#include "app/command_line.h"

#include <cstring>
#include <span>
#include <string>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "app/help.h"
#include "app/long_options.h"

#ifndef VORTANE_SERVICE_WORD
#define VORTANE_SERVICE_WORD "QUETZAL"
#endif

namespace vortane {

namespace {

constexpr const char* SERVICE_WORD = VORTANE_SERVICE_WORD;

// The largest offset -o takes (the top of a 2 MB flash) and the largest length -l takes.
constexpr std::uint32_t MAX_OFFSET = 0x1FFFFF;
constexpr std::uint64_t MAX_LENGTH = 0x200000;
constexpr std::uint64_t KILO = 1024;
constexpr std::uint64_t MEGA = 1048576;

constexpr std::int32_t FLASH_SIZE_512K = 0x80000;
constexpr std::int32_t FLASH_SIZE_1M = 0x100000;
constexpr std::int32_t FLASH_SIZE_2M = 0x200000;

// Words and option values are compared without regard to the case of A to Z only, as the
// DOS original did: other bytes must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_word(const char* text, const char* word) {
    for (; *text != '\0' && *word != '\0'; ++text, ++word) {
        if (fold(*text) != fold(*word)) return false;
    }
    return *text == '\0' && *word == '\0';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

constexpr ActionWord ACTION_WORDS[] = {
    {"I", "INFO", ACTION_INFO},     {"D", "DUMP", ACTION_DUMP}, {"E", "ERASE", ACTION_ERASE},
    {"V", "VERIFY", ACTION_VERIFY}, {"S", "SAVE", ACTION_SAVE}, {"U", "UPDATE", ACTION_UPDATE},
};

constexpr DataTypeWord DATA_TYPE_WORDS[] = {
    {"ALL", DATA_ALL, true},    {"PART", DATA_PART, true}, {"BIOS", DATA_BIOS, false},
    {"LOGO", DATA_LOGO, false}, {"QX", DATA_QX, false},
};

Action action_of(const char* argument) {
    for (const ActionWord& entry : ACTION_WORDS) {
        if (same_word(argument, entry.short_word) || same_word(argument, entry.long_word)) return entry.action;
    }
    return ACTION_NONE;
}

DataType data_type_of(const char* argument, bool service_mode) {
    for (const DataTypeWord& entry : DATA_TYPE_WORDS) {
        if ((service_mode || !entry.service_only) && same_word(argument, entry.word)) return entry.data_type;
    }
    return DATA_NONE;
}

void short_help(const RunPlan& s) { print_short_help(s.service_mode); }

// "invalid option" for -i, -l and -o comes after the short help; for -s it does not.
bool invalid_option(const RunPlan& s, const char* from_letter, bool with_help) {
    if (with_help) short_help(s);
    report_error(0, "invalid option '%s'\n", from_letter);
    return false;
}

const char* skip_equals(const char* p) { return *p == '=' ? p + 1 : p; }

// -i[=<fname>]. Returns the position after the option, or nullptr after an error.
const char* image_option(RunPlan& s, const char* letter) {
    s.flash_mode = FLASH_MODE_IMAGE;
    const char* rest = letter + 1;
    if (*rest != '\0') {
        rest = skip_equals(rest);
        if (*rest == '\0') {
            invalid_option(s, letter, true);
            return nullptr;
        }
        s.image_file_name = rest;
        rest += std::strlen(rest);
    }
    return rest;
}

// -s=<size>: only after -i, since the size is that of the image file.
const char* size_option(RunPlan& s, const char* letter) {
    if (s.flash_mode != FLASH_MODE_IMAGE) {
        report_error(0, "option -i missing (must be specified first)\n");
        return nullptr;
    }
    const char* value = skip_equals(letter + 1);
    if (same_word(value, "2m")) {
        s.flash_size = FLASH_SIZE_2M;
    } else if (same_word(value, "1m")) {
        s.flash_size = FLASH_SIZE_1M;
    } else if (same_word(value, "512k")) {
        s.flash_size = FLASH_SIZE_512K;
    } else {
        invalid_option(s, letter, false);
        return nullptr;
    }
    return value + std::strlen(value);
}

// A C-style 0x in front of the digits: without this skip, -o=0x190000 would read as offset 0
// (the digits stop at the x) and the action would work on the wrong place.
const char* skip_hex_prefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') ? p + 2 : p; }

// The digits after the leading zeros. parse_hex keeps only the last eight, so more than eight
// would wrap a huge offset into range.
std::size_t significant_hex_digits(const char* p) {
    while (*p == '0') ++p;
    std::size_t count = 0;
    while (is_hex_digit(p[count])) ++count;
    return count;
}

// -o=<offset>: hexadecimal; whatever follows the digits is ignored.
const char* offset_option(RunPlan& s, const char* letter) {
    const char* value = skip_hex_prefix(skip_equals(letter + 1));
    if (!is_hex_digit(*value)) {
        invalid_option(s, letter, true);
        return nullptr;
    }
    const std::uint32_t offset = parse_hex(value);
    if (significant_hex_digits(value) > 8 || offset > MAX_OFFSET) {
        invalid_option(s, letter, true);
        return nullptr;
    }
    s.range.start = FlashOffset{static_cast<std::int32_t>(offset)};
    return value + std::strlen(value);
}

// -l=<length>: decimal with an optional k or M; the option group goes on after it, so -l=1kb
// also sets -b.
const char* length_option(RunPlan& s, const char* letter) {
    const char* p = skip_equals(letter + 1);
    if (!is_decimal_digit(*p)) {
        invalid_option(s, letter, true);
        return nullptr;
    }
    // The value saturates just above the limit, so no digit string can wrap around into range.
    std::uint64_t value = 0;
    for (; is_decimal_digit(*p); ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > MAX_LENGTH) value = MAX_LENGTH + 1;
    }
    if (*p == 'k' || *p == 'K') {
        value *= KILO;
        ++p;
    } else if (*p == 'm' || *p == 'M') {
        value *= MEGA;
        ++p;
    }
    if (value > MAX_LENGTH) {
        invalid_option(s, letter, true);
        return nullptr;
    }
    s.range.length = static_cast<std::int32_t>(value);
    return p;
}

// The service options are unknown outside the service mode, exactly like a letter that is no
// option at all: they are mapped to NUL, which no option uses.
char service_mode_letter(char letter, bool service_mode) {
    const bool service_only = letter == 'c' || letter == 'i' || letter == 'l' || letter == 'o' || letter == 's';
    return service_only && !service_mode ? '\0' : letter;
}

// On Linux '/' also begins every absolute file name. Such an argument is a file name when the
// text before its first '=' has a further '/' or names something that exists; so /b, /y and
// /i=dir/img.bin stay option groups, while /home/tech/xpress.rom and an existing /bios.rom
// are files. On Windows '/' keeps its DOS meaning: it always begins an option group.
bool is_absolute_file_name(const char* argument) {
    if (!slash_begins_absolute_names()) return false;
    const char* equals = std::strchr(argument, '=');
    const std::string before_equals = equals ? std::string(argument, equals) : std::string(argument);
    return before_equals.find('/', 1) != std::string::npos || file_exists(before_equals);
}

bool is_option(const char* argument) {
    return argument[0] == '-' || (argument[0] == '/' && !is_absolute_file_name(argument));
}

bool is_update_or_verify(Action action) { return action == ACTION_UPDATE || action == ACTION_VERIFY; }

}  // namespace

std::span<const ActionWord> action_words() { return ACTION_WORDS; }
std::span<const DataTypeWord> data_type_words() { return DATA_TYPE_WORDS; }

std::uint32_t parse_hex(const char* text) {
    std::uint32_t value = 0;
    for (; is_hex_digit(*text); ++text) {
        const char c = *text;
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>(fold(c) - 'A' + 10);
        value = value * 16 + digit;  // 32-bit on purpose: a ninth digit pushes the first one out
    }
    return value;
}

ArgumentRead parse_option_group(const char* argument, RunPlan& s) {
    if (const std::optional<ArgumentRead> long_option = parse_long_option(argument, s)) return *long_option;
    const char* p = argument + 1;
    while (*p != '\0') {
        const char letter = *p;
        const char* next = p + 1;
        switch (service_mode_letter(letter, s.service_mode)) {
        case '?':
            print_short_help(s.service_mode);
            return ArgumentRead::Shown;
        case 'h':
            print_long_help(s.service_mode);
            return ArgumentRead::Shown;
        case 'b':
            s.options.beep = true;
            set_console_beep(true);  // errors from here on ring
            break;
        case 'd': s.options.clear_cmos = true; break;
        case 'r': s.options.reboot = true; break;
        case 'y': s.options.overwrite = true; break;
        case 'c': s.options.check_device = false; break;
        case 'i': next = image_option(s, p); break;
        case 's': next = size_option(s, p); break;
        case 'o': next = offset_option(s, p); break;
        case 'l': next = length_option(s, p); break;
        default:
            short_help(s);
            report_error(0, "unknown option '%c'\n", letter);
            return ArgumentRead::Refused;
        }
        if (next == nullptr) return ArgumentRead::Refused;  // the option has reported its error
        p = next;
    }
    return ArgumentRead::Taken;
}

namespace {

// The words and option groups, in the order given, up to the first that ends the parse.
ArgumentRead read_arguments(int argc, const char* const* argv, RunPlan& s) {
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (is_option(argument)) {
            if (const ArgumentRead read = parse_option_group(argument, s); read != ArgumentRead::Taken) return read;
        } else if (s.action == ACTION_NONE) {
            if (same_word(argument, SERVICE_WORD)) {
                s.service_mode = true;
                continue;
            }
            s.action = action_of(argument);
            if (s.action == ACTION_NONE) {
                short_help(s);
                report_error(0, "unknown action '%s'\n", argument);
                return ArgumentRead::Refused;
            }
        } else if (s.data_type == DATA_NONE) {
            s.data_type = data_type_of(argument, s.service_mode);
            if (s.data_type == DATA_NONE) {
                short_help(s);
                report_error(0, "unknown data type '%s'\n", argument);
                return ArgumentRead::Refused;
            }
        } else if (!s.file_name) {
            s.file_name = argument;
        } else {
            short_help(s);
            report_error(0, "too many arguments\n");
            return ArgumentRead::Refused;
        }
    }
    return ArgumentRead::Taken;
}

// What the action and the data type require of the rest of the line. False after an error.
bool check_requirements(RunPlan& s) {
    switch (s.action) {
    case ACTION_NONE:
        short_help(s);
        report_error(0, "action missing\n");
        return false;
    case ACTION_ERASE:
        if (s.data_type == DATA_BIOS && !s.service_mode) {
            report_error(0, "erase of BIOS is not allowed\n");
            return false;
        }
        [[fallthrough]];
    case ACTION_DUMP:
        if (s.file_name) {
            s.file_name.reset();
            out("fname is ignored at erase and dump.\n");
        }
        break;
    case ACTION_VERIFY:
    case ACTION_SAVE:
    case ACTION_UPDATE:
        if (!s.file_name) s.file_name_needed = true;
        break;
    case ACTION_INFO: break;
    }

    if (s.data_type == DATA_NONE) {
        report_error(0, "datatype missing\n");
        return false;
    }
    if (!long_options_fit_action(s)) return false;

    if (s.data_type != DATA_PART) {
        if (s.range.start != NO_OFFSET) out("Option -o overrides default offset.\n");
        if (s.range.length > 0) {
            out(is_update_or_verify(s.action) ? "Option -l is ignored.\n" : "Option -l overrides default length.\n");
        }
        return true;
    }

    if (s.range.start == NO_OFFSET) {
        short_help(s);
        report_error(0, "option -o missing\n");
        return false;
    }
    if (is_update_or_verify(s.action)) {
        if (s.range.length != 0) out("Option -l is ignored.\n");
        return true;
    }
    if (s.range.length == 0) {
        short_help(s);
        report_error(0, "option -l missing\n");
        return false;
    }
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    RunPlan parsed;
    switch (read_arguments(argc, argv, parsed)) {
    case ArgumentRead::Shown: return {std::nullopt, EXIT_OK};
    case ArgumentRead::Refused: return {std::nullopt, EXIT_ARGUMENT};
    case ArgumentRead::Taken: break;
    }
    if (!check_requirements(parsed)) return {std::nullopt, EXIT_ARGUMENT};
    return {std::move(parsed), EXIT_OK};
}

}  // namespace vortane
