// The command line on arbitrary argument vectors: the input is the arguments, separated by
// zero bytes. Besides memory safety the fuzzer checks what a successful parse promises the
// main routine, and that a failed one has reported an error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/exit_codes.h"
#include "app/run_plan.h"
#include "fuzz_support.h"
#include "platform/run_platform.h"

using namespace vortane;

namespace {

// Counts the program name too, so at most 23 arguments come from the input; whatever follows them
// is ignored.
constexpr std::size_t MAX_ARGUMENTS = 24;

// A second reading of hex numbers to hold parse_hex to. It takes digits up to the first other
// character: "1Fg" gives 0x1F, "0x10" gives 0 because it stops at the x, and an empty text gives
// 0.
std::uint32_t hex_value(const char* text) {
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else break;
        // Unsigned arithmetic drops what passes 32 bits: "123456789" gives 0x23456789.
        value = value * 16 + digit;
    }
    return value;
}

// The brackets keep empty arguments and spaces visible in a failure text.
std::string describe(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += "[" + a + "] ";
    return text;
}

void check_plan(const RunPlan& s, const std::vector<std::string>& arguments) {
    const std::string args = describe(arguments);
    auto require = [&](bool holds, const char* what) {
        if (!holds) fuzz::property_failed(what, args);
    };
    require(s.action >= ACTION_INFO && s.action <= ACTION_UPDATE, "accepted without an action");
    require(s.data_type >= DATA_ALL && s.data_type <= DATA_QX, "accepted without a data type");
    require(s.service_mode || (s.data_type != DATA_ALL && s.data_type != DATA_PART), "ALL or PART outside service mode");
    // A start names a byte, so it ends at 0x1FFFFF, while a length may cover the full 0x200000.
    // NO_OFFSET is let through whatever its raw value.
    require(s.range.start == NO_OFFSET || (raw(s.range.start) >= 0 && raw(s.range.start) <= 0x1FFFFF), "offset beyond 0x1FFFFF");
    require(s.range.length >= 0 && s.range.length <= 0x200000, "length beyond 2 MB");
    require(s.flash_size == 0x80000 || s.flash_size == 0x100000 || s.flash_size == 0x200000, "odd flash size");
    require(s.flash_mode == FLASH_MODE_MEMORY || s.flash_mode == FLASH_MODE_IMAGE, "flash mode set by the parser");
    if (s.flash_mode == FLASH_MODE_IMAGE) {
        require(s.service_mode, "image-file mode outside service mode");
        require(!s.image_file_name.empty(), "empty image file name");
    }
    if (!s.service_mode) require(s.options.check_device, "-c outside service mode");
    if (s.action == ACTION_DUMP || s.action == ACTION_ERASE) require(!s.file_name, "file name kept for dump or erase");
    if (s.action == ACTION_ERASE && s.data_type == DATA_BIOS) require(s.service_mode, "erase of BIOS outside service mode");
    if (s.action == ACTION_VERIFY || s.action == ACTION_SAVE || s.action == ACTION_UPDATE) {
        // Exactly one of the two holds: a name is present, or the plan says that one is still
        // needed.
        require(s.file_name_needed == !s.file_name.has_value(), "file_name_needed does not match the file name");
    } else {
        require(!s.file_name_needed, "file_name_needed for an action without a file");
    }
    if (s.options.dry_run || s.options.backup_file) {
        require(s.action == ACTION_ERASE || s.action == ACTION_UPDATE, "--dry-run or --backup for an action that writes no flash");
    }
    if (s.options.backup_file) require(!s.options.backup_file->empty(), "empty backup file name");
    if (s.options.report_file) require(!s.options.report_file->empty(), "empty report file name");
    if (s.data_type == DATA_PART) {
        // Stricter than the range rule above: a negative start is refused here even if it is
        // NO_OFFSET.
        require(raw(s.range.start) >= 0, "PART without an offset");
        // Update and verify may leave the length at 0; the other actions have to give one.
        if (s.action != ACTION_UPDATE && s.action != ACTION_VERIFY) require(s.range.length > 0, "PART without a length");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"vortane"};
    std::string current;
    // A zero byte ends an argument, so two in a row give an empty one: the bytes u, 0, 0, a, l, l
    // become "u", "" and "all", the last added after the loop.
    for (std::size_t i = 0; i < size && arguments.size() < MAX_ARGUMENTS; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() && arguments.size() < MAX_ARGUMENTS) arguments.push_back(current);

    std::vector<const char*> argv;
    // The pointers lead into the strings of arguments, which must not change from here on.
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Every argument goes through both readers, so parse_hex also meets texts that are no
        // numbers.
        if (parse_hex(argv[i]) != hex_value(argv[i])) fuzz::property_failed("parse_hex", arguments[i]);
    }

    fuzz::FuzzPlatform platform;
    // The checks below judge the parse by the text in platform.err, so it has to be kept.
    platform.keep_output = true;
    begin_run(platform);
    const CommandLine parsed = parse_command_line(static_cast<int>(arguments.size()), argv.data());
    const std::optional<RunPlan>& accepted = parsed.plan;
    if (accepted) {
        check_plan(*accepted, arguments);
        if (!platform.err.empty()) fuzz::property_failed("accepted after an error", describe(arguments));
    } else if (parsed.ended == EXIT_OK) {
        // The help or the version was shown, before any error: the parse ended well.
        if (!platform.err.empty()) fuzz::property_failed("help shown after an error", describe(arguments));
    } else if (parsed.ended != EXIT_ARGUMENT) {
        fuzz::property_failed("refused with another code than 1", describe(arguments));
    } else if (platform.err.rfind("\nERROR: ", 0) != 0) {
        // rfind from position 0 matches only at the very start, so an error message that follows
        // other text on the error output does not count.
        fuzz::property_failed("refused without an error message", describe(arguments) + "\n" + platform.err);
    }
    end_run();
    return 0;
}
