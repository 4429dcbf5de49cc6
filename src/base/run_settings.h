#pragma once
// The one process-wide record of the run.

#include <cstdint>
#include <optional>
#include <string>

#include "base/flash_mode.h"
#include "base/flash_offset.h"

namespace vortane {


enum Action : std::uint16_t {
    ACTION_NONE = 0,
    ACTION_INFO = 1,
    ACTION_DUMP = 2,
    ACTION_ERASE = 3,
    ACTION_VERIFY = 4,
    ACTION_SAVE = 5,
    ACTION_UPDATE = 6,
};

enum DataType : std::uint16_t {
    DATA_NONE = 0,
    DATA_ALL = 1,
    DATA_PART = 2,
    DATA_BIOS = 3,
    DATA_LOGO = 4,
    DATA_QX = 5,
};

struct RunSettings {
    bool service_mode = false;
    FlashMode flash_mode = FLASH_MODE_MEMORY;
    Action action = ACTION_NONE;
    DataType data_type = DATA_NONE;
    std::optional<std::string> file_name;
    bool file_name_needed = false;
    std::string image_file_name = "flash.bin";
    FlashOffset offset = NO_OFFSET;  // not given
    std::int32_t length = 0;   // 0: not given
    bool check_device = true;
    bool clear_cmos = false;
    bool reboot = false;
    bool overwrite = false;
    bool beep = false;
    char pc_type = 0;
    // The image size of -s, or the assumed size of the panel's flash; the main routine sets
    // the size of the chip it identified.
    std::int32_t flash_size = 0x200000;
    // The long options, which the DOS syntax has no letters for.
    bool dry_run = false;                     // --dry-run: erase and update stop before the unlock
    bool progress = true;                     // --no-progress clears it
    std::optional<std::string> report_file;   // --report=FILE: the run's JSON report
    std::optional<std::string> backup_file;   // --backup=FILE: the range to be changed, saved first
};

// The record of the current run. The main routine resets it at the start of every run.
RunSettings& settings();
// Fresh settings for a new run.
void reset_settings();

}  // namespace vortane
