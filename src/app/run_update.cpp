// The update's steps: the file through the buffer or streamed, checked, compared, and the
// region rewritten where it changes, between an unlock and a relock.

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "actions/chunk_hashes.h"
#include "actions/differential_update.h"
#include "actions/erase_locks.h"
#include "actions/transfer.h"
#include "app/data_defaults.h"
#include "app/run.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file_system.h"
#include "base/private_copy.h"
#include "base/run_settings.h"
#include "firmware/content_check.h"
#include "platform/platform.h"

namespace vortane {

template <typename Write, typename Verify>
Status Run::rewrite_region(std::int32_t region, const CompareRecord& compared, DataReader read_data, Write&& write,
                           Verify&& verify) {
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
    // Only the units whose content changes are erased and programmed, planned from what the
    // compare found; the bytes of a unit outside the data's range keep their values.
    return plan_region_update(*flash_, s.offset, region, s.length, std::move(read_data), &compared)
        .then([&](const UpdatePlan& plan) {
            note_plan(plan);
            report_.region = region;
            report_.lap("plan");
            if (s.dry_run) {
                show_plan(*report_.plan);
                return Status();
            }
            return take_backup(s.offset, region).then([&] { return unlock_and_rewrite(region, plan, write, verify); });
        });
}

// From the unlock to the relock a termination request waits, so that the region is never left
// unlocked; every failure after the unlock locks it again (that lock's own status is not looked
// at).
template <typename Write, typename Verify>
Status Run::unlock_and_rewrite(std::int32_t region, const UpdatePlan& plan, Write& write, Verify& verify) {
    const RunSettings& s = settings();
    TerminationHold hold(platform_);
    unlocked_ = true;
    return set_block_locks(*flash_, s.offset, region, LockDirection::Unlock).then([&] {
        report_.lap("unlock");
        return first_failure([&] { return erase_planned(*flash_, s.offset, region, plan); },
                             [&] {
                                 report_.lap("erase");
                                 return write(plan);
                             },
                             [&] { return sync_image(); },
                             [&] {
                                 report_.lap("write");
                                 const Status verified = verify(plan);
                                 report_.verify_status = verified;
                                 report_.lap("verify");
                                 return verified;
                             })
            .on_failure([&] { (void)set_block_locks(*flash_, s.offset, region, LockDirection::Lock); })
            .then([&] {
                const Status locked = set_block_locks(*flash_, s.offset, region, LockDirection::Lock);
                report_.lap("lock");
                return locked;
            });
    });
}

Status Run::update() {
    RunSettings& s = settings();
    return open_data_file().then([&] {
        if (file_buffer_.allocate(s.length)) {
            const Status updated = update_with_buffer(region_length(s.data_type, s.length));
            file_buffer_.release();
            return updated;
        }
        out("Not enough memory for file buffer!\n");
        out("Standard buffer is used for file read.\n");
        return update_streamed(region_length(s.data_type, s.length));
    });
}

Status Run::update_with_buffer(std::int32_t region) {
    RunSettings& s = settings();
    const std::uint8_t* buffer = file_buffer_.data();
    CompareRecord compared = compare_record_for(*flash_, s.offset, s.length);
    return first_failure(
               [&] { return load_file_to_buffer(*action_file_, header_length_, s.length, file_buffer_.data()); },
               [&] {
                   report_.lap("load");
                   return check_buffer_data(*facts_, s.data_type, s.length, buffer, header_length_, room());
               },
               [&] { report_.lap("check"); })
        .then([&] { return compare_buffer_with_flash(*flash_, s.offset, s.length, buffer, &compared); })
        .then([&](bool needs_update) {
            report_.lap("compare");
            if (!needs_update) return Status();
            return rewrite_region(
                region, compared,
                [buffer, &s](FlashOffset at, std::span<std::uint8_t> bytes) {
                    std::memcpy(bytes.data(), buffer + (at - s.offset), bytes.size());
                    return Status();
                },
                [&](const UpdatePlan& plan) { return write_planned_buffer(*flash_, s.offset, s.length, buffer, plan); },
                [&](const UpdatePlan& plan) { return verify_planned_buffer(*flash_, s.offset, s.length, buffer, plan); });
        });
}

// The streamed update reads the file once for every step. It reads a private copy, taken
// before the check, so that a change of the file on the disk after that cannot reach the
// flash: the copy goes to the system's temporary directory, or beside the image or the file.
Status Run::take_private_copy() {
    const RunSettings& s = settings();
    const std::string& name = *s.file_name;
    std::vector<std::string> directories = {file_system::temporary_directory()};
    if (s.flash_mode == FLASH_MODE_IMAGE) directories.push_back(file_system::directory_prefix(s.image_file_name));
    directories.push_back(file_system::directory_prefix(name));
    // The copy's name, where it has one, never outlives the creation.
    TerminationHold hold(platform_);
    std::unique_ptr<File> copy;
    switch (make_private_copy(*action_file_, std::int64_t{header_length_} + s.length, directories, copy)) {
    case CopyResult::Made: break;
    case CopyResult::ReadFailed: report_error(errno, "can't read file\n"); return EXIT_FILE_IO;
    case CopyResult::NoCopy:
        report_error(errno, "can't make a private copy of '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    action_file_->close();
    action_file_ = std::move(copy);
    return EXIT_OK;
}

Status Run::update_streamed(std::int32_t region) {
    RunSettings& s = settings();
    // What the check passed is recorded first, so that a copy changed meanwhile is noticed
    // before a changed chunk is programmed.
    return take_private_copy()
        .then([&] { return record_chunk_hashes(*action_file_, header_length_, s.length); })
        .then([&](const ChunkHashes& checked) { return update_streamed_from(region, checked); });
}

Status Run::update_streamed_from(std::int32_t region, const ChunkHashes& checked) {
    RunSettings& s = settings();
    File& file = *action_file_;
    CompareRecord compared = compare_record_for(*flash_, s.offset, s.length);
    return first_failure(
               [&] { report_.lap("load"); },
               [&] { return check_file_data(*facts_, s.data_type, s.length, file, header_length_, room()); },
               [&] { report_.lap("check"); })
        .then([&] {
            return compare_file_with_flash(*flash_, s.offset, s.length, file, header_length_, &checked, &compared);
        })
        .then([&](bool needs_update) {
            report_.lap("compare");
            if (!needs_update) return Status();
            return rewrite_region(
                region, compared, FileDataReader(file, header_length_, s.offset, s.length, &checked),
                [&](const UpdatePlan& plan) {
                    return write_planned_file(*flash_, s.offset, s.length, file, header_length_, plan, &checked);
                },
                [&](const UpdatePlan& plan) {
                    return verify_planned_file(*flash_, s.offset, s.length, file, header_length_, plan, &checked);
                });
        });
}

}  // namespace vortane
