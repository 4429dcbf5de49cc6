#include "app/saved_files.h"

#include <cstdint>
#include <memory>

#include "actions/save.h"
#include "actions/transfer.h"
#include "app/save_target.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/firmware_file.h"

namespace vortane {

namespace {

// A failed save removes its file, and the run ends there: nothing after it is noted.
void delete_save(ActionRun& run, AtomicFile& target, const std::string& name) {
    delete_failed_save(target, name);
    run.save_deleted = true;
}

// The header (when given), the data and its read-back into the new file.
Status fill_saved_file(ActionRun& run, File& file, FlashRange range, const HeaderText* header, bool report_verify) {
    std::uint32_t header_length = 0;
    return first_failure(
        [&] {
            if (header == nullptr) return Status();
            return write_header_text(file, *header).then([&] { header_length = static_cast<std::uint32_t>(file.tell()); });
        },
        [&] { return save_flash_to_file(*run.flash, range, file); },
        [&] {
            const Status verified = verify_file_with_flash(*run.flash, run.report.transfer, range, file, header_length);
            if (report_verify) run.report.verify_status = verified;
            return verified;
        });
}

}  // namespace

Status refuse_save_target(const RunPlan& plan, const std::string& name) {
    if (!plan.options.overwrite && file_exists(name)) {
        report_error(0, "file '%s' already exists\nUse option -y to overwrite.\n", name.c_str());
        return EXIT_FILE_IO;
    }
    // Creating the target truncates it: saving an image onto itself (with -y) would empty the
    // source and then delete it as a failed save.
    if (plan.image_mode() && same_file(name, plan.image_file_name)) {
        report_error(0, "file '%s' is the Flash image\n", name.c_str());
        return EXIT_FILE_IO;
    }
    return EXIT_OK;
}

Status write_saved_file(ActionRun& run, const std::string& name, FlashRange range, const HeaderText* header,
                        bool report_verify) {
    out("Create file %s:\n", name.c_str());
    // The save is written under a temporary name and renamed into place when it is complete
    // and read back; a termination request waits for that, so the file is whole or absent and
    // an old file of that name survives every failure.
    TerminationHold hold(run.platform);
    return create_save_file(name).then([&](std::unique_ptr<AtomicFile>& target) {
        return fill_saved_file(run, target->file(), range, header, report_verify)
            .on_failure([&] { delete_save(run, *target, name); })
            .then([&] {
                // Only the directory's fsync failed when the file is in place: the complete file
                // has its name, nothing to delete.
                return commit_save_file(*target, name, run.plan.options.overwrite).on_failure([&] {
                    if (!target->in_place()) delete_save(run, *target, name);
                });
            });
    });
}

// Before the unlock: the bytes the write will change, saved as a save saves them (raw, read
// back, in place only when complete). When it fails nothing has been unlocked.
Status take_backup(ActionRun& run, FlashRange range) {
    const RunPlan& plan = run.plan;
    if (!plan.options.backup_file) return EXIT_OK;
    const std::string& name = *plan.options.backup_file;
    return refuse_save_target(plan, name).then([&] {
        if (plan.file_name && (*plan.file_name == name || same_file(*plan.file_name, name))) {
            report_error(0, "file '%s' is named twice\n", name.c_str());
            return Status(EXIT_FILE_IO);
        }
        const Status saved = write_saved_file(run, name, range, nullptr, false);
        if (saved.ok()) run.report.backup = ReportedBackup{name, raw(range.start), range.length};
        if (!run.save_deleted) run.report.lap("backup");
        return saved;
    });
}

}  // namespace vortane
