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
#include "base/status.h"
#include "base/process_exit.h"
#include "base/run_facts.h"
#include "base/run_settings.h"
#include "base/shared_buffers.h"
#include "firmware/check_facts.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"
#include "flash/flash_backend.h"
#include "flash/platform_id.h"
#include "platform/ending_notice.h"
#include "platform/platform.h"
#include "platform/run_platform.h"

namespace vortane {

void Run::close_files() {
    if (action_file_) action_file_->close();
    action_file_.reset();
    flash_.reset();
    if (image_file_) image_file_->close();
    image_file_.reset();
    // A new image that was never committed goes, silently: the run has already said why it
    // ended.
    if (new_image_) (void)new_image_->discard();
    new_image_.reset();
    creation_hold_.reset();
}

std::int32_t Run::room() const {
    const RunSettings& s = settings();
    return s.flash_size - raw(s.offset);
}

// A request held back during a step that must not be cut short: the run ends with its code.
Status Run::pending_termination() {
    const int code = platform_.pending_termination();
    return code == 0 ? Status() : Status::terminated(code);
}

Status Run::main(int argc, const char* const* argv) {
    RunSettings& s = settings();
    if (!parse_command_line(argc, argv, s)) return EXIT_ARGUMENT;
    set_console_progress(s.progress);
    report_.lap("command_line");
    return first_failure([&] { return open_report(); },
                         [&] {
                             if (report_file_.is_open()) {
                                 set_ending_notice([this](int signal_number) { report_ending(signal_number); });
                             }
                             return check_pc_type();
                         },
                         [&] {
                             report_.lap("pc_type");
                             facts_.emplace(CheckFacts{platform_, s.pc_type, s.check_device, s.flash_mode != FLASH_MODE_IMAGE});
                             return prepare_backend();
                         },
                         [&] {
                             report_.lap("backend");
                             return apply_data_type_defaults(platform_);
                         },
                         [&] {
                             report_.lap("defaults");
                             return check_range();
                         },
                         [&] { return action_with_looks(); },
                         [&] {
                             const Status ended = end_steps();
                             report_.lap("end_steps");
                             return ended;
                         });
}

Status Run::check_pc_type() {
    RunSettings& s = settings();
    if (s.flash_mode == FLASH_MODE_IMAGE) return EXIT_OK;
    s.pc_type = identify_pc_type(platform_);
    if (is_supported_pc_type(s.pc_type)) return EXIT_OK;
    report_error(0, "This PC type is not supported\n");
    if (!s.check_device) return EXIT_OK;
    if (s.service_mode) out("(You can disable this check with option -c)\n");
    return EXIT_WRONG_DEVICE;
}

Status Run::check_range() {
    const RunSettings& s = settings();
    if (raw(s.offset) + s.length <= s.flash_size) return EXIT_OK;
    report_error(0, "offset + length exceed Flash size\n");
    return EXIT_ARGUMENT;
}

// The action, with the report's looks at the flash before and after it.
Status Run::action_with_looks() {
    look_at_flash(report_.flash_before);
    Status status;
    {
        RecordFindings into(report_.checks);
        status = run_action();
    }
    // A flash that was never unlocked is as it was: no second look. A failed save that deleted
    // its file ended the run there.
    if (report_.flash_before && !save_deleted_) {
        if (unlocked_) {
            look_at_flash(report_.flash_after);
        } else {
            report_.flash_after = report_.flash_before;
        }
    }
    return status;
}

// The report names the flash's versions before and after an erase or an update. The check
// runs without a word on the console and changes nothing the run goes by.
void Run::look_at_flash(std::optional<CheckFindings>& into) {
    const RunSettings& s = settings();
    if (!report_file_.is_open() || (s.action != ACTION_ERASE && s.action != ACTION_UPDATE)) return;
    if (s.data_type != DATA_BIOS && s.data_type != DATA_LOGO && s.data_type != DATA_QX) return;
    if (!flash_) return;
    QuietConsole quiet;
    RecordFindings recorded(into.emplace());
    const int saved_errno = errno;
    std::int32_t length = s.length;
    (void)check_flash_data(*facts_, *flash_, s.data_type, s.offset, length, false);
    errno = saved_errno;
}

// Two of the run's files under one name would overwrite each other.
Status Run::open_report() {
    const RunSettings& s = settings();
    if (!s.report_file) return EXIT_OK;
    const std::string& name = *s.report_file;
    for (const std::optional<std::string>& other :
         {s.file_name, s.backup_file, s.flash_mode == FLASH_MODE_IMAGE ? std::optional(s.image_file_name) : std::nullopt}) {
        if (other && (*other == name || same_file(*other, name))) {
            report_error(0, "file '%s' is named twice\n", name.c_str());
            return EXIT_ARGUMENT;
        }
    }
    return report_file_.open(name);
}

Status Run::finish_report(Status ended) {
    if (!report_file_.is_open()) return ended;
    set_ending_notice(nullptr);
    TerminationHold hold(platform_);  // the report is whole or absent
    flush_out();  // a report into /dev/stdout comes after the run's output
    const Status written = report_file_.write(report_json(report_, ended.code()));
    return ended.ok() ? written : ended;
}

// A request held back ends the process as the hold is released; the report is written first,
// with the code the shell will see. The request is still held meanwhile.
void Run::report_ending(int signal_number) {
    if (!report_file_.is_open()) return;
    report_.lap("held_signal");
    flush_out();
    (void)report_file_.write(report_json(report_, 128 + signal_number));
}

Status Run::prepare_backend() {
    RunSettings& s = settings();
    if (s.flash_mode == FLASH_MODE_IMAGE) {
        if (s.action == ACTION_UPDATE && !s.dry_run) creation_hold_.emplace(platform_);
        const Status opened = open_image_file(platform_, image_file_, new_image_);
        if (!new_image_) creation_hold_.reset();
        // A request that came during the fill ends the run here, and the new image goes.
        return opened.then([&] { return new_image_ ? pending_termination() : Status(); }).then([&] {
            File& image = new_image_ ? new_image_->file() : *image_file_;
            flash_ = make_image_backend(image, s.image_file_name, s.flash_size);
        });
    }
    // Information about a file needs no hardware.
    if (s.action == ACTION_INFO && s.file_name) return EXIT_OK;
    return prepare_device(platform_, s, flash_, &report_.chip);
}

Status Run::run_action() {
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

// The data file of the action, kept open by the run.
Status Run::open_action_file(const std::string& name) {
    RunSettings& s = settings();
    return open_firmware_file(s.data_type, name).then([&](FirmwareFile& opened) {
        action_file_ = std::move(opened.file);
        s.length = opened.data_size;
        header_length_ = opened.header_length;
    });
}

Status Run::info() {
    RunSettings& s = settings();
    if (s.file_name) {
        return open_action_file(*s.file_name).then([&] {
            return check_file_data(*facts_, s.data_type, s.length, *action_file_, header_length_, room());
        });
    }
    if (s.data_type == DATA_ALL || s.data_type == DATA_PART) return show_block_map(*flash_, s.offset, s.length);
    return check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, false);
}

Status Run::dump() {
    RunSettings& s = settings();
    return check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, false).then([&] {
        return dump_flash(*flash_, s.offset, s.length);
    });
}

Status Run::erase() {
    RunSettings& s = settings();
    report_.plan = erase_plan();
    if (s.dry_run) {
        show_plan(*report_.plan);
        return EXIT_OK;
    }
    // What the erase changes: every sector the range touches.
    Status backup;
    if (!report_.plan->erases.empty()) {
        const ReportedErase& last = report_.plan->erases.back();
        const FlashOffset first{report_.plan->erases.front().offset};
        backup = take_backup(first, last.offset + last.size - raw(first));
    }
    return backup.then([&] {
        TerminationHold hold(platform_);
        unlocked_ = true;
        return set_block_locks(*flash_, s.offset, s.length, LockDirection::Unlock)
            .then([&] {
                report_.lap("unlock");
                // A failed erase still relocks; that lock's own status is not looked at.
                return erase_sectors(*flash_, s.offset, s.length).on_failure([&] {
                    (void)set_block_locks(*flash_, s.offset, s.length, LockDirection::Lock);
                });
            })
            .then([&] {
                report_.lap("erase");
                const Status locked = set_block_locks(*flash_, s.offset, s.length, LockDirection::Lock);
                report_.lap("lock");
                return locked;
            });
    });
}

Status Run::verify() {
    RunSettings& s = settings();
    return first_failure([&] { return open_data_file(); },
                         [&] { return check_file_data(*facts_, s.data_type, s.length, *action_file_, header_length_, room()); },
                         [&] {
                             report_.lap("check");
                             const Status verified =
                                 verify_file_with_flash(*flash_, s.offset, s.length, *action_file_, header_length_);
                             report_.verify_status = verified;
                             report_.lap("verify");
                             return verified;
                         });
}

Status Run::open_data_file() {
    RunSettings& s = settings();
    const std::string& name = *s.file_name;
    return open_action_file(name).then([&] {
        // No data is not the data of any region: an update would call the flash up to date and
        // a verify would prove nothing.
        if (s.length <= 0) {
            report_error(0, "file '%s' is empty\n", name.c_str());
            return Status(EXIT_FILE_DATA);
        }
        // A file larger than its region is refused by the checks for its size alone; beyond one
        // byte more it is neither buffered nor read.
        s.length = std::min(s.length, data_capacity(s.data_type, room()) + 1);
        return Status();
    });
}

Status Run::refuse_save_target(const std::string& name) {
    const RunSettings& s = settings();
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
    return EXIT_OK;
}

Status Run::save() {
    RunSettings& s = settings();
    const std::string& name = *s.file_name;
    return first_failure([&] { return refuse_save_target(name); },
                         [&] { return check_flash_data(*facts_, *flash_, s.data_type, s.offset, s.length, true); },
                         [&] {
                             report_.lap("check");
                             const bool with_header = s.data_type == DATA_BIOS && !name_ends_in_rom(name.c_str());
                             const Status saved = write_saved_file(name, s.offset, s.length, with_header, true);
                             if (!save_deleted_) report_.lap("save");
                             return saved;
                         });
}

Status Run::write_saved_file(const std::string& name, FlashOffset offset, std::int32_t length, bool with_header,
                             bool report_verify) {
    out("Create file %s:\n", name.c_str());
    // The save is written under a temporary name and renamed into place when it is complete
    // and read back; a termination request waits for that, so the file is whole or absent and
    // an old file of that name survives every failure.
    TerminationHold hold(platform_);
    return create_save_file(name).then([&](std::unique_ptr<AtomicFile>& target) {
        File& file = target->file();
        std::uint32_t header_length = 0;
        const Status written = first_failure(
            [&] {
                if (!with_header) return Status();
                return write_header_text(file).then(
                    [&] { header_length = static_cast<std::uint32_t>(file.tell()); });
            },
            [&] { return save_flash_to_file(*flash_, offset, length, file); },
            [&] {
                const Status verified = verify_file_with_flash(*flash_, offset, length, file, header_length);
                if (report_verify) report_.verify_status = verified;
                return verified;
            });
        return written.on_failure([&] { delete_save(*target, name); }).then([&] {
            // Only the directory's fsync failed when the file is in place: the complete file has
            // its name, nothing to delete.
            return commit_save_file(*target, name, settings().overwrite).on_failure([&] {
                if (!target->in_place()) delete_save(*target, name);
            });
        });
    });
}

// A failed save removes its file, and the run ends there: nothing after it is noted.
void Run::delete_save(AtomicFile& target, const std::string& name) {
    delete_failed_save(target, name);
    save_deleted_ = true;
}

// Before the unlock: the bytes the write will change, saved as a save saves them (raw, read
// back, in place only when complete). When it fails nothing has been unlocked.
Status Run::take_backup(FlashOffset offset, std::int32_t length) {
    const RunSettings& s = settings();
    if (!s.backup_file) return EXIT_OK;
    const std::string& name = *s.backup_file;
    return refuse_save_target(name).then([&] {
        if (s.file_name && (*s.file_name == name || same_file(*s.file_name, name))) {
            report_error(0, "file '%s' is named twice\n", name.c_str());
            return Status(EXIT_FILE_IO);
        }
        const Status saved = write_saved_file(name, offset, length, false, false);
        if (saved.ok()) report_.backup = ReportedBackup{name, raw(offset), length};
        if (!save_deleted_) report_.lap("backup");
        return saved;
    });
}

// A verify must read what is on the disk, and a run that ends with 0 must have put its data
// there: an image the action wrote to is fsynced, and a failed fsync is a failed write.
Status Run::sync_image() {
    const RunSettings& s = settings();
    File* image = new_image_ ? &new_image_->file() : image_file_.get();
    if (image == nullptr || s.dry_run || (s.action != ACTION_ERASE && s.action != ACTION_UPDATE)) return EXIT_OK;
    if (image->sync()) return EXIT_OK;
    report_error(errno, "can't write %s\n", flash_->device_word().c_str());
    return EXIT_FLASH_IO;
}

Status Run::commit_new_image() {
    if (!new_image_) return EXIT_OK;
    // A request that came during the update: the image never takes its name.
    return pending_termination()
        .then([&] { return commit_image_file(*new_image_, settings().image_file_name, flash_->device_word()); })
        .then([&] {
            image_file_ = new_image_->release();
            new_image_.reset();
            report_.image_created = true;
            creation_hold_.reset();
        });
}

Status Run::end_steps() {
    RunSettings& s = settings();
    return first_failure([&] { return sync_image(); }, [&] { return commit_new_image(); }, [&] {
        close_files();
        // The CMOS and the reset belong to the panel: in image-file mode neither is touched, and
        // a dry run changes nothing.
        const bool device = s.flash_mode != FLASH_MODE_IMAGE && !s.dry_run;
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
    });
}

int run_program(Platform& run_platform, int argc, const char* const* argv) {
    reset_settings();
    begin_run(run_platform);
    reset_pager();
    reset_shared_buffers();
    reset_run_facts();
    errno = 0;
    Status ended;
    {
        Run run(run_platform);
        try {
            ended = run.main(argc, argv);
        } catch (const ProcessExit& request) {
            ended = request.code;
        }
        ended = run.finish_report(ended);
    }
    set_ending_notice(nullptr);
    run_platform.flush_out();
    end_run();
    // The one place where the run's outcome becomes the process's exit code.
    return ended.code();
}

}  // namespace vortane
