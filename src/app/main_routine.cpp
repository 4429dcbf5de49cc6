#include "app/main_routine.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "actions/block_map.h"
#include "actions/dump.h"
#include "actions/erase_locks.h"
#include "actions/save.h"
#include "actions/transfer.h"
#include "app/command_line.h"
#include "app/data_defaults.h"
#include "app/device_setup.h"
#include "app/help.h"
#include "app/image_file.h"
#include "app/run.h"
#include "app/save_target.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/process_exit.h"
#include "base/run_settings.h"
#include "base/shared_buffers.h"
#include "firmware/check_facts.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"
#include "flash/flash_backend.h"
#include "flash/platform_id.h"
#include "platform/platform.h"
#include "platform/run_platform.h"

namespace vortane {

void Run::close_files() {
    if (action_file_) action_file_->close();
    action_file_.reset();
    flash_.reset();
    if (image_file_) image_file_->close();
    image_file_.reset();
}

std::int32_t Run::room() const {
    const RunSettings& s = settings();
    return s.flash_size - raw(s.offset);
}

int Run::main(int argc, const char* const* argv) {
    RunSettings& s = settings();
    if (!parse_command_line(argc, argv, s)) return EXIT_ARGUMENT;

    if (s.flash_mode != FLASH_MODE_IMAGE) {
        s.pc_type = identify_pc_type(platform_);
        if (!is_supported_pc_type(s.pc_type)) {
            report_error(0, "This PC type is not supported\n");
            if (s.check_device) {
                if (s.service_mode) out("(You can disable this check with option -c)\n");
                return EXIT_WRONG_DEVICE;
            }
        }
    }

    facts_.emplace(CheckFacts{platform_, s.pc_type, s.check_device, s.flash_mode != FLASH_MODE_IMAGE});
    if (const int status = prepare_backend(); status != EXIT_OK) return status;
    if (const int status = apply_data_type_defaults(platform_); status != EXIT_OK) return status;

    if (raw(s.offset) + s.length > s.flash_size) {
        report_error(0, "offset + length exceed Flash size\n");
        return EXIT_ARGUMENT;
    }

    if (const int status = run_action(); status != EXIT_OK) return status;
    return end_steps();
}

int Run::prepare_backend() {
    RunSettings& s = settings();
    if (s.flash_mode == FLASH_MODE_IMAGE) {
        if (const int status = open_image_file(platform_, image_file_); status != EXIT_OK) return status;
        flash_ = make_image_backend(*image_file_, s.image_file_name, s.flash_size);
        return EXIT_OK;
    }
    // Information about a file needs no hardware.
    if (s.action == ACTION_INFO && s.file_name) return EXIT_OK;
    return prepare_device(platform_, s, flash_);
}

int Run::run_action() {
    switch (settings().action) {
    case ACTION_NONE: return EXIT_OK;  // the command line never lets a run get here without one
    case ACTION_INFO: return info();
    case ACTION_DUMP: return dump();
    case ACTION_ERASE: return erase();
    case ACTION_VERIFY: return verify();
    case ACTION_SAVE: return save();
    case ACTION_UPDATE: return update();
    }
    return EXIT_OK;
}

int Run::info() {
    RunSettings& s = settings();
    if (s.file_name) {
        if (const int status = open_firmware_file(s.data_type, *s.file_name, action_file_, s.length, header_length_);
            status != EXIT_OK) {
            return status;
        }
        return check_file_data(*facts_, s.data_type, s.length, *action_file_, header_length_, room());
    }
    if (s.data_type == DATA_ALL || s.data_type == DATA_PART) return show_block_map(*flash_, s.offset, s.length);
    return check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, false);
}

int Run::dump() {
    RunSettings& s = settings();
    if (const int status = check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, false); status != EXIT_OK) return status;
    return dump_flash(*flash_, s.offset, s.length);
}

int Run::erase() {
    RunSettings& s = settings();
    TerminationHold hold(platform_);
    if (const int status = set_block_locks(*flash_, s.offset, s.length, LockDirection::Unlock); status != EXIT_OK) {
        return status;
    }
    if (const int status = erase_sectors(*flash_, s.offset, s.length); status != EXIT_OK) {
        (void)set_block_locks(*flash_, s.offset, s.length, LockDirection::Lock);
        return status;
    }
    return set_block_locks(*flash_, s.offset, s.length, LockDirection::Lock);
}

int Run::verify() {
    RunSettings& s = settings();
    if (const int status = open_data_file(); status != EXIT_OK) return status;
    if (const int status = check_file_data(*facts_, s.data_type, s.length, *action_file_, header_length_, room()); status != EXIT_OK) {
        return status;
    }
    return verify_file_with_flash(*flash_, s.offset, s.length, *action_file_, header_length_);
}

int Run::open_data_file() {
    RunSettings& s = settings();
    const std::string& name = *s.file_name;
    if (const int status = open_firmware_file(s.data_type, name, action_file_, s.length, header_length_);
        status != EXIT_OK) {
        return status;
    }
    // No data is not the data of any region: an update would call the flash up to date and a
    // verify would prove nothing.
    if (s.length <= 0) {
        report_error(0, "file '%s' is empty\n", name.c_str());
        return EXIT_FILE_DATA;
    }
    // A file larger than its region is refused by the checks for its size alone; beyond one
    // byte more it is neither buffered nor read.
    s.length = std::min(s.length, data_capacity(s.data_type, room()) + 1);
    return EXIT_OK;
}

int Run::save() {
    RunSettings& s = settings();
    const std::string& name = *s.file_name;
    if (!s.overwrite && file_exists(name)) {
        report_error(0, "file '%s' already exists\nUse option -y to overwrite.\n", name.c_str());
        return EXIT_FILE_IO;
    }
    // Creating the target truncates it: saving an image onto itself (with -y) would empty the
    // source and then delete it as a failed save.
    if (s.flash_mode == FLASH_MODE_IMAGE && same_file(name, s.image_file_name)) {
        report_error(0, "file '%s' is the Flash image\n", name.c_str());
        return EXIT_FILE_IO;
    }
    if (const int status = check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, true); status != EXIT_OK) return status;

    out("Create file %s:\n", name.c_str());
    // The save is written under a temporary name and renamed into place when it is complete
    // and read back; a termination request waits for that, so the file is whole or absent and
    // an old file of that name survives every failure.
    TerminationHold hold(platform_);
    std::unique_ptr<AtomicFile> target;
    if (const int status = create_save_file(name, target); status != EXIT_OK) return status;
    File& file = target->file();
    header_length_ = 0;
    if (s.data_type == DATA_BIOS && !name_ends_in_rom(name.c_str())) {
        if (const int status = write_header_text(file); status != EXIT_OK) delete_file_and_exit(*target, name, status);
        header_length_ = static_cast<std::uint32_t>(file.tell());
    }
    if (const int status = save_flash_to_file(*flash_, s.offset, s.length, file); status != EXIT_OK) {
        delete_file_and_exit(*target, name, status);
    }
    if (const int status = verify_file_with_flash(*flash_, s.offset, s.length, file, header_length_); status != EXIT_OK) {
        delete_file_and_exit(*target, name, status);
    }
    if (const int status = commit_save_file(*target, name, s.overwrite); status != EXIT_OK) {
        delete_file_and_exit(*target, name, status);
    }
    return EXIT_OK;
}

// A verify must read what is on the disk, and a run that ends with 0 must have put its data
// there: an image the action wrote to is fsynced, and a failed fsync is a failed write.
int Run::sync_image() {
    const RunSettings& s = settings();
    if (!image_file_ || (s.action != ACTION_ERASE && s.action != ACTION_UPDATE)) return EXIT_OK;
    if (image_file_->sync()) return EXIT_OK;
    report_error(errno, "can't write %s\n", flash_->device_word().c_str());
    return EXIT_FLASH_IO;
}

int Run::end_steps() {
    RunSettings& s = settings();
    if (const int status = sync_image(); status != EXIT_OK) return status;
    close_files();
    // The CMOS and the reset belong to the panel: in image-file mode neither is touched.
    const bool device = s.flash_mode != FLASH_MODE_IMAGE;
    if (s.clear_cmos && device) {
        out("Clear CMOS settings: ");
        clear_cmos_locations(platform_);
        out("OK  \n");
    }
    sound_beeps(1);
    if (s.reboot && device) {
        out("Rebooting...\n");
        flush_out();
        reset_system(platform_);
    }
    return EXIT_OK;
}

int run_program(Platform& run_platform, int argc, const char* const* argv) {
    begin_run(run_platform);
    reset_pager();
    reset_shared_buffers();
    errno = 0;
    int code = EXIT_OK;
    {
        Run run(run_platform);
        try {
            code = run.main(argc, argv);
        } catch (const ProcessExit& request) {
            code = request.code;
        }
    }
    run_platform.flush_out();
    end_run();
    return code;
}

}  // namespace vortane
