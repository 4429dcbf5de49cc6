#include "app/main_routine.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "app/action_steps.h"
#include "app/actions.h"
#include "app/command_line.h"
#include "app/data_defaults.h"
#include "app/device_setup.h"
#include "app/help.h"
#include "app/image_file.h"
#include "app/run.h"
#include "app/run_plan.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/status.h"
#include "firmware/check_facts.h"
#include "firmware/content_check.h"
#include "flash/flash_backend.h"
#include "flash/platform_id.h"
#include "platform/ending_notice.h"
#include "platform/platform.h"
#include "platform/run_platform.h"

namespace vortane {

void Run::close_files() {
    if (action_ && action_->data_file) action_->data_file->close();
    if (action_) action_->data_file.reset();
    flash_.reset();
    if (image_file_) image_file_->close();
    image_file_.reset();
    // A new image that was never committed goes, silently: the run has already said why it
    // ended.
    if (new_image_) (void)new_image_->discard();
    new_image_.reset();
    creation_hold_.reset();
}

File* Run::image() const { return new_image_ ? &new_image_->file() : image_file_.get(); }

// A request held back during a step that must not be cut short: the run ends with its code.
Status Run::pending_termination() {
    const int code = platform_.pending_termination();
    return code == 0 ? Status() : Status::terminated(code);
}

Status Run::main(int argc, const char* const* argv) {
    CommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.plan) return parsed.ended;
    plan_ = std::move(*parsed.plan);
    set_console_progress(plan_.options.progress);
    report_.lap("command_line");
    return first_failure([&] { return open_report(); },
                         [&] {
                             if (report_file_.is_open()) {
                                 set_ending_notice([this](int signal_number) { report_ending(signal_number); });
                             }
                             return identify_panel();
                         },
                         [&] {
                             report_.lap("pc_type");
                             facts_.emplace(CheckFacts{platform_, plan_.pc_type, plan_.options.check_device, !plan_.image_mode()});
                             return prepare_backend();
                         },
                         [&] {
                             report_.lap("backend");
                             return apply_defaults();
                         },
                         [&] {
                             report_.lap("defaults");
                             return check_in_flash(plan_.range, plan_.flash_size);
                         },
                         [&] { return run_action_unit(); },
                         [&] {
                             const Status ended = end_steps();
                             report_.lap("end_steps");
                             return ended;
                         });
}

// In device mode the panel's PC type; an unknown panel ends the run (3) unless -c.
Status Run::identify_panel() {
    if (plan_.image_mode()) return EXIT_OK;
    plan_ = plan_.with_pc_type(identify_pc_type(platform_));
    if (is_supported_pc_type(plan_.pc_type)) return EXIT_OK;
    report_error(0, "This PC type is not supported\n");
    if (!plan_.options.check_device) return EXIT_OK;
    if (plan_.service_mode) out("(You can disable this check with option -c)\n");
    return EXIT_WRONG_DEVICE;
}

Status Run::apply_defaults() {
    DataDefaults defaults = resolve_data_defaults(plan_, platform_);
    plan_ = plan_.with_defaults(defaults.range, std::move(defaults.file_name));
    return defaults.status;
}

// The plan's action by its unit, with the report's looks at the flash before and after it.
Status Run::run_action_unit() {
    ActionRun& action =
        action_.emplace(plan_, platform_, flash_.get(), facts_->noting_into(report_.checks), report_, image());
    look_at_flash(report_.flash_before, action.data);
    const Status status = run_action(action);
    // A flash that was never unlocked is as it was: no second look. A failed save that deleted
    // its file ended the run there.
    if (report_.flash_before && !action.save_deleted) {
        if (action.unlocked) {
            look_at_flash(report_.flash_after, action.data);
        } else {
            report_.flash_after = report_.flash_before;
        }
    }
    return status;
}

// The report names the flash's versions before and after an erase or an update. The check
// runs without a word on the console and changes nothing the run goes by.
void Run::look_at_flash(std::optional<CheckFindings>& into, FlashRange range) {
    const RunPlan& s = plan_;
    if (!report_file_.is_open() || (s.action != ACTION_ERASE && s.action != ACTION_UPDATE)) return;
    if (s.data_type != DATA_BIOS && s.data_type != DATA_LOGO && s.data_type != DATA_QX) return;
    if (!flash_) return;
    QuietConsole quiet;
    const CheckFacts noting = facts_->noting_into(into.emplace());
    const int saved_errno = errno;
    std::int32_t length = range.length;
    (void)check_flash_data(noting, *flash_, s.data_type, range.start, length, nullptr);
    errno = saved_errno;
}

// Two of the run's files under one name would overwrite each other.
Status Run::open_report() {
    const RunPlan& s = plan_;
    if (!s.options.report_file) return EXIT_OK;
    const std::string& name = *s.options.report_file;
    for (const std::optional<std::string>& other :
         {s.file_name, s.options.backup_file, s.image_mode() ? std::optional(s.image_file_name) : std::nullopt}) {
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
    const Status written = report_file_.write(report_json(plan_, reported_range(), report_, ended.code()));
    return ended.ok() ? written : ended;
}

// A request held back ends the process as the hold is released; the report is written first,
// with the code the shell will see. The request is still held meanwhile.
void Run::report_ending(int signal_number) {
    if (!report_file_.is_open()) return;
    report_.lap("held_signal");
    flush_out();
    (void)report_file_.write(report_json(plan_, reported_range(), report_, 128 + signal_number));
}

Status Run::prepare_backend() {
    const RunPlan& s = plan_;
    if (s.image_mode()) {
        if (s.action == ACTION_UPDATE && !s.options.dry_run) creation_hold_.emplace(platform_);
        const Status opened = open_image_file(platform_, s, image_file_, new_image_);
        if (!new_image_) creation_hold_.reset();
        // A request that came during the fill ends the run here, and the new image goes.
        return opened.then([&] { return new_image_ ? pending_termination() : Status(); }).then([&] {
            File& image = new_image_ ? new_image_->file() : *image_file_;
            flash_ = make_image_backend(image, s.image_file_name, s.flash_size);
        });
    }
    // Information about a file needs no hardware.
    if (s.action == ACTION_INFO && s.file_name) return EXIT_OK;
    const PreparedDevice device = prepare_device(platform_, s, flash_, &report_.chip);
    plan_ = plan_.with_flash_size(device.flash_size);
    return device.status;
}

Status Run::commit_new_image() {
    if (!new_image_) return EXIT_OK;
    // A request that came during the update: the image never takes its name.
    return pending_termination()
        .then([&] { return commit_image_file(*new_image_, plan_.image_file_name, flash_->device_word()); })
        .then([&] {
            image_file_ = new_image_->release();
            new_image_.reset();
            report_.image_created = true;
            creation_hold_.reset();
        });
}

Status Run::end_steps() {
    const RunOptions& s = plan_.options;
    return first_failure([&] { return sync_image(*action_); }, [&] { return commit_new_image(); }, [&] {
        close_files();
        // The CMOS and the reset belong to the panel: in image-file mode neither is touched, and
        // a dry run changes nothing.
        const bool device = !plan_.image_mode() && !s.dry_run;
        if (s.clear_cmos && device) {
            out("Clear CMOS settings: ");
            platform_.clear_cmos();
            out("OK  \n");
        }
        sound_beeps(1);
        if (s.reboot && device) {
            out("Rebooting...\n");
            flush_out();
            platform_.reset();
        }
    });
}

int run_program(Platform& run_platform, int argc, const char* const* argv) {
    begin_run(run_platform);
    reset_pager();
    errno = 0;
    Status ended;
    {
        Run run(run_platform);
        ended = run.main(argc, argv);
        ended = run.finish_report(ended);
    }
    set_ending_notice(nullptr);
    run_platform.flush_out();
    end_run();
    // The one place where the run's outcome becomes the process's exit code.
    return ended.code();
}

}  // namespace vortane
