// update: the file through the buffer or streamed, checked, compared, and the region rewritten
// where it changes, between an unlock and a relock.

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "actions/chunk_hashes.h"
#include "actions/differential_update.h"
#include "actions/erase_locks.h"
#include "actions/transfer.h"
#include "app/action_steps.h"
#include "app/actions.h"
#include "app/data_defaults.h"
#include "app/plan_display.h"
#include "app/saved_files.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file_system.h"
#include "base/private_copy.h"
#include "firmware/content_check.h"
#include "firmware/regions.h"
#include "platform/platform.h"

namespace vortane {

namespace {

// From the unlock to the relock a termination request waits, so that the region is never left
// unlocked; every failure after the unlock locks it again (that lock's own status is not looked
// at).
template <typename Write, typename Verify>
Status unlock_and_rewrite(ActionRun& run, FlashRange whole, const UpdatePlan& plan, Write& write, Verify& verify) {
    FlashBackend& flash = *run.flash;
    RunReport& report = run.report;
    TerminationHold hold(run.platform);
    run.unlocked = true;
    return set_block_locks(flash, whole, LockDirection::Unlock).then([&] {
        report.lap("unlock");
        return first_failure([&] { return erase_planned(flash, whole, plan); },
                             [&] {
                                 report.lap("erase");
                                 return write(plan);
                             },
                             [&] { return sync_image(run); },
                             [&] {
                                 report.lap("write");
                                 const Status verified = verify(plan);
                                 report.verify_status = verified;
                                 report.lap("verify");
                                 return verified;
                             })
            .on_failure([&] { (void)set_block_locks(flash, whole, LockDirection::Lock); })
            .then([&] {
                const Status locked = set_block_locks(flash, whole, LockDirection::Lock);
                report.lap("lock");
                return locked;
            });
    });
}

// The update's region rewritten where it changes, as planned from the compare; a dry run shows
// the plan instead.
template <typename Write, typename Verify>
Status rewrite_region(ActionRun& run, std::int32_t region, const CompareRecord& compared, DataReader read_data,
                      Write&& write, Verify&& verify) {
    // The range test before the action saw the length of the command line, not the region that
    // the erase and the locks cover. A region running past the end of the flash is refused
    // before anything is unlocked: the erase would otherwise wipe the blocks below the chip's
    // end (on the SST49LF080A the walk has no lock registers to stop it first) and grow an
    // image file beyond the flash size.
    const FlashRange whole{run.data.start, region};
    // Only the units whose content changes are erased and programmed, planned from what the
    // compare found; the bytes of a unit outside the data's range keep their values.
    return check_in_flash(whole, run.plan.flash_size)
        .then([&] { return plan_region_update(*run.flash, whole, run.data.length, std::move(read_data), &compared); })
        .then([&](const UpdatePlan& plan) {
            run.report.plan = reported_plan(plan);
            run.report.region = region;
            run.report.lap("plan");
            if (run.plan.options.dry_run) {
                show_plan(*run.report.plan, run.plan.action);
                return Status();
            }
            return take_backup(run, whole).then([&] { return unlock_and_rewrite(run, whole, plan, write, verify); });
        });
}

Status update_with_buffer(ActionRun& run, std::int32_t region) {
    FlashBackend& flash = *run.flash;
    const FlashRange data = run.data;
    const std::uint8_t* buffer = run.file_buffer.data();
    CompareRecord compared = compare_record_for(flash, data);
    return first_failure(
               [&] { return load_file_to_buffer(*run.data_file, run.header.length, data.length, run.file_buffer.data()); },
               [&] {
                   run.report.lap("load");
                   return check_buffer_data(run.facts, run.plan.data_type, data.length, buffer, run.header, run.room());
               },
               [&] { run.report.lap("check"); })
        .then([&] { return compare_buffer_with_flash(flash, run.report.transfer, data, buffer, &compared); })
        .then([&](bool needs_update) {
            run.report.lap("compare");
            if (!needs_update) return Status();
            return rewrite_region(
                run, region, compared,
                [buffer, data](FlashOffset at, std::span<std::uint8_t> bytes) {
                    std::memcpy(bytes.data(), buffer + (at - data.start), bytes.size());
                    return Status();
                },
                [&](const UpdatePlan& plan) { return write_planned_buffer(flash, data, buffer, plan); },
                [&](const UpdatePlan& plan) {
                    return verify_planned_buffer(flash, run.report.transfer, data, buffer, plan);
                });
        });
}

// The streamed update reads the file once for every step. It reads a private copy, taken
// before the check, so that a change of the file on the disk after that cannot reach the
// flash: the copy goes to the system's temporary directory, or beside the image or the file.
Status take_private_copy(ActionRun& run) {
    const RunPlan& plan = run.plan;
    const std::string& name = *plan.file_name;
    std::vector<std::string> directories = {file_system::temporary_directory()};
    if (plan.image_mode()) directories.push_back(file_system::directory_prefix(plan.image_file_name));
    directories.push_back(file_system::directory_prefix(name));
    // The copy's name, where it has one, never outlives the creation.
    TerminationHold hold(run.platform);
    std::unique_ptr<File> copy;
    switch (make_private_copy(*run.data_file, std::int64_t{run.header.length} + run.data.length, directories, copy)) {
    case CopyResult::Made: break;
    case CopyResult::ReadFailed: report_error(errno, "can't read file\n"); return EXIT_FILE_IO;
    case CopyResult::NoCopy:
        report_error(errno, "can't make a private copy of '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    run.data_file->close();
    run.data_file = std::move(copy);
    return EXIT_OK;
}

Status update_streamed_from(ActionRun& run, std::int32_t region, const ChunkHashes& checked) {
    FlashBackend& flash = *run.flash;
    File& file = *run.data_file;
    const FlashRange data = run.data;
    const std::uint32_t header_length = run.header.length;
    CompareRecord compared = compare_record_for(flash, data);
    return first_failure(
               [&] { run.report.lap("load"); },
               [&] { return check_file_data(run.facts, run.plan.data_type, data.length, file, run.header, run.room()); },
               [&] { run.report.lap("check"); })
        .then([&] {
            return compare_file_with_flash(flash, run.report.transfer, data, file, header_length, &checked, &compared);
        })
        .then([&](bool needs_update) {
            run.report.lap("compare");
            if (!needs_update) return Status();
            return rewrite_region(
                run, region, compared, FileDataReader(file, header_length, data, &checked),
                [&](const UpdatePlan& plan) { return write_planned_file(flash, data, file, header_length, plan, &checked); },
                [&](const UpdatePlan& plan) {
                    return verify_planned_file(flash, run.report.transfer, data, file, header_length, plan, &checked);
                });
        });
}

Status update_streamed(ActionRun& run, std::int32_t region) {
    // What the check passed is recorded first, so that a copy changed meanwhile is noticed
    // before a changed chunk is programmed.
    return take_private_copy(run)
        .then([&] { return record_chunk_hashes(*run.data_file, *run.plan.file_name, run.header.length, run.data.length); })
        .then([&](const ChunkHashes& checked) { return update_streamed_from(run, region, checked); });
}

}  // namespace

Status run_update(ActionRun& run) {
    return open_data_file(run).then([&] {
        const std::int32_t region = region_length(run.plan.data_type, run.data.length);
        if (run.file_buffer.allocate(run.data.length)) {
            const Status updated = update_with_buffer(run, region);
            run.file_buffer.release();
            return updated;
        }
        out("Not enough memory for file buffer!\n");
        out("Standard buffer is used for file read.\n");
        return update_streamed(run, region);
    });
}

}  // namespace vortane
