#pragma once
// The run plan: what one run does, resolved once from the command line and completed by the
// set-up steps (PC type, flash size, the data type's defaults), each of which returns a new plan
// rather than changing one. The main routine owns it and hands each step what it needs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/flash_range.h"
#include "firmware/data_type.h"

namespace vortane {

// Where the run finds its flash: on the panel (an identified chip, or the memory window of one
// that was not identified), or in an image file (-i). Fixed by the command line.
enum FlashMode : std::uint16_t {
    FLASH_MODE_MEMORY = 0,  // the panel's flash
    FLASH_MODE_IMAGE = 1,   // flash image file
};

enum Action : std::uint16_t {
    ACTION_NONE = 0,
    ACTION_INFO = 1,
    ACTION_DUMP = 2,
    ACTION_ERASE = 3,
    ACTION_VERIFY = 4,
    ACTION_SAVE = 5,
    ACTION_UPDATE = 6,
};

// The options that change how the run goes rather than what it works on.
struct RunOptions {
    bool check_device = true;  // PC-type checks in force; -c clears it
    bool clear_cmos = false;   // -d
    bool reboot = false;       // -r
    bool overwrite = false;    // -y
    bool beep = false;         // -b
    // The long options, which the DOS syntax has no letters for.
    bool dry_run = false;                     // --dry-run: erase and update stop before the unlock
    bool progress = true;                     // --no-progress clears it
    std::optional<std::string> report_file;   // --report=FILE: the run's JSON report
    std::optional<std::string> backup_file;   // --backup=FILE: the range to be changed, saved first
};

inline constexpr std::int32_t DEFAULT_FLASH_SIZE = 0x200000;

struct RunPlan {
    bool service_mode = false;
    FlashMode flash_mode = FLASH_MODE_MEMORY;  // the backend: the panel's flash or an image file (-i)
    Action action = ACTION_NONE;
    DataType data_type = DATA_NONE;
    std::optional<std::string> file_name;
    bool file_name_needed = false;  // verify, save or update without a file name: a default is found
    std::string image_file_name = "flash.bin";
    // Offset NO_OFFSET and length 0 are "not given" until the data type's defaults fill them.
    FlashRange range{NO_OFFSET, 0};
    // The image size of -s, or the assumed size of the panel's flash until the chip is known.
    std::int32_t flash_size = DEFAULT_FLASH_SIZE;
    char pc_type = 0;  // 'D' = TK310/410, 'F' = TKC310; 0 when not identified
    RunOptions options;

    [[nodiscard]] bool image_mode() const { return flash_mode == FLASH_MODE_IMAGE; }
    // The bytes from the range's start to the end of the flash.
    [[nodiscard]] std::int32_t room() const { return flash_size - raw(range.start); }

    [[nodiscard]] RunPlan with_pc_type(char identified) const {
        RunPlan next = *this;
        next.pc_type = identified;
        return next;
    }
    [[nodiscard]] RunPlan with_flash_size(std::int32_t size) const {
        RunPlan next = *this;
        next.flash_size = size;
        return next;
    }
    [[nodiscard]] RunPlan with_defaults(FlashRange resolved, std::optional<std::string> name) const {
        RunPlan next = *this;
        next.range = resolved;
        next.file_name = std::move(name);
        return next;
    }
};

}  // namespace vortane
