#include "app/main_routine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "actions/block_map.h"
#include "actions/chunk_hashes.h"
#include "actions/differential_update.h"
#include "actions/dump.h"
#include "actions/erase_locks.h"
#include "actions/save.h"
#include "actions/transfer.h"
#include "app/command_line.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "app/data_defaults.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "app/help.h"
#include "app/image_file.h"
#include "app/save_target.h"
#include "flash/platform_id.h"
#include "base/process_exit.h"
#include "base/run_settings.h"
#include "base/shared_buffers.h"
#include "firmware/check_facts.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"
#include "app/device_setup.h"
#include "flash/flash_backend.h"
#include "platform/platform.h"
#include "platform/run_platform.h"

namespace vortane {

namespace {

// The update's file buffer: the platform's one large allocation, given back when the run ends.
class FileBuffer {
public:
    explicit FileBuffer(Platform& owner) : owner_(owner) {}
    ~FileBuffer() { release(); }
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    bool allocate(std::int32_t size) {
        data_ = owner_.allocate_block(static_cast<std::size_t>(size));
        return data_ != nullptr;
    }
    void release() {
        if (data_ != nullptr) owner_.free_block(data_);
        data_ = nullptr;
    }
    std::uint8_t* data() const { return data_; }

private:
    Platform& owner_;
    std::uint8_t* data_ = nullptr;
};

// What the main routine keeps for the one action it runs. Whatever is still open when the run
// ends, by any path, is closed here (buffered data flushed).
class Run {
public:
    explicit Run(Platform& run_platform) : platform_(run_platform), file_buffer_(run_platform) {}
    ~Run() { close_files(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int main(int argc, const char* const* argv);

private:
    int prepare_backend();
    int run_action();
    int info();
    int dump();
    int erase();
    int verify();
    int open_data_file();
    int save();
    int update();
    int update_with_buffer(std::int32_t region);
    int update_streamed(std::int32_t region);
    int end_steps();
    int sync_image();
    void close_files();
    // Unlock, erase, write, verify and relock the update's region.
    template <typename Write, typename Verify>
    int rewrite_region(std::int32_t region, DataReader read_data, Write&& write, Verify&& verify);

    // The bytes from the run's offset to the end of the flash, for whole-flash and part files.
    std::int32_t room() const;

    Platform& platform_;
    std::unique_ptr<File> image_file_;
    std::unique_ptr<FlashBackend> flash_;  // chosen once the run knows its mode
    std::unique_ptr<File> action_file_;
    std::uint32_t header_length_ = 0;
    FileBuffer file_buffer_;
    std::optional<CheckFacts> facts_;  // what the content checks go by, once the PC type is known
};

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

template <typename Write, typename Verify>
int Run::rewrite_region(std::int32_t region, DataReader read_data, Write&& write, Verify&& verify) {
    const RunSettings& s = settings();
    // The range test before the action saw the length of the command line, not the region that
    // the erase and the locks cover. A region running past the end of the flash is refused
    // before anything is unlocked: the erase would otherwise wipe the blocks below the chip's
    // end (on the SST49LF080A the walk has no lock registers to stop it first) and grow an
    // image file beyond the flash size.
    if (raw(s.offset) + region > s.flash_size) {
        report_error(0, "offset + length exceed Flash size\n");
        return EXIT_ARGUMENT;
    }
    // Only the units whose content changes are erased and programmed; the bytes of a unit
    // outside the data's range keep their values.
    UpdatePlan plan;
    if (const int status = plan_region_update(*flash_, s.offset, region, s.length, std::move(read_data), plan);
        status != EXIT_OK) {
        return status;
    }
    // From the unlock to the relock a termination request waits, so that the region is never
    // left unlocked; every failure after the unlock locks it again (that lock's own status is
    // not looked at).
    TerminationHold hold(platform_);
    if (const int status = set_block_locks(*flash_, s.offset, region, LockDirection::Unlock); status != EXIT_OK) return status;
    int status = erase_planned(*flash_, s.offset, region, plan);
    if (status == EXIT_OK) status = write(plan);
    if (status == EXIT_OK) status = sync_image();
    if (status == EXIT_OK) status = verify();
    if (status != EXIT_OK) {
        (void)set_block_locks(*flash_, s.offset, region, LockDirection::Lock);
        return status;
    }
    return set_block_locks(*flash_, s.offset, region, LockDirection::Lock);
}

int Run::update() {
    RunSettings& s = settings();
    if (const int status = open_data_file(); status != EXIT_OK) return status;
    if (file_buffer_.allocate(s.length)) {
        const int status = update_with_buffer(region_length(s.data_type, s.length));
        file_buffer_.release();
        return status;
    }
    out("Not enough memory for file buffer!\n");
    out("Standard buffer is used for file read.\n");
    return update_streamed(region_length(s.data_type, s.length));
}

int Run::update_with_buffer(std::int32_t region) {
    RunSettings& s = settings();
    const std::uint8_t* buffer = file_buffer_.data();
    if (const int status = load_file_to_buffer(*action_file_, header_length_, s.length, file_buffer_.data());
        status != EXIT_OK) {
        return status;
    }
    if (const int status = check_buffer_data(*facts_, s.data_type, s.length, buffer, header_length_, room()); status != EXIT_OK) {
        return status;
    }
    bool needs_update = false;
    if (const int status = compare_buffer_with_flash(*flash_, s.offset, s.length, buffer, needs_update); status != EXIT_OK) {
        return status;
    }
    if (!needs_update) return EXIT_OK;

    return rewrite_region(
        region,
        [buffer, &s](FlashOffset at, std::span<std::uint8_t> bytes) {
            std::memcpy(bytes.data(), buffer + (at - s.offset), bytes.size());
            return EXIT_OK;
        },
        [&](const UpdatePlan& plan) { return write_planned_buffer(*flash_, s.offset, s.length, buffer, plan); },
        [&] { return verify_buffer_with_flash(*flash_, s.offset, s.length, buffer); });
}

int Run::update_streamed(std::int32_t region) {
    RunSettings& s = settings();
    File& file = *action_file_;
    // The file is read again for every step; what the check passed is recorded first, so that
    // a file changed on the disk meanwhile is noticed before a changed chunk is programmed.
    ChunkHashes checked;
    if (const int status = record_chunk_hashes(file, header_length_, s.length, checked); status != EXIT_OK) {
        return status;
    }
    if (const int status = check_file_data(*facts_, s.data_type, s.length, file, header_length_, room()); status != EXIT_OK) {
        return status;
    }
    bool needs_update = false;
    if (const int status = compare_file_with_flash(*flash_, s.offset, s.length, file, header_length_, needs_update, &checked);
        status != EXIT_OK) {
        return status;
    }
    if (!needs_update) return EXIT_OK;

    return rewrite_region(
        region, FileDataReader(file, header_length_, s.offset, s.length, &checked),
        [&](const UpdatePlan& plan) {
            return write_planned_file(*flash_, s.offset, s.length, file, header_length_, plan, &checked);
        },
        [&] { return verify_file_with_flash(*flash_, s.offset, s.length, file, header_length_, &checked); });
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

}  // namespace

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
