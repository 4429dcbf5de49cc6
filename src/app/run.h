#pragma once
// The one run of the main routine: what it keeps for its action (the backend, the open files,
// the update's file buffer) and the steps of each action. Used by the main routine only; the
// update's steps live in run_update.cpp, the others in main_routine.cpp.

#include <cstdint>
#include <memory>
#include <optional>

#include "actions/chunk_hashes.h"
#include "actions/differential_update.h"
#include "app/run_report.h"
#include "base/atomic_file.h"
#include "base/file.h"
#include "base/status.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"
#include "platform/platform.h"

namespace vortane {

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

    Status main(int argc, const char* const* argv);
    // After the run, by whatever path it ended: the report, when one was asked for. The run's
    // outcome, or 5 when the run succeeded but its report could not be written.
    Status finish_report(Status ended);
    void report_ending(int signal_number);

private:
    Status check_pc_type();
    Status check_range();
    Status prepare_backend();
    Status action_with_looks();
    Status run_action();
    Status info();
    Status dump();
    Status erase();
    Status verify();
    Status open_action_file(const std::string& name);
    Status open_data_file();
    Status save();
    Status update();
    Status update_with_buffer(std::int32_t region);
    Status update_streamed(std::int32_t region);
    Status update_streamed_from(std::int32_t region, const ChunkHashes& checked);
    Status take_private_copy();
    Status end_steps();
    Status sync_image();
    // A termination request held back meanwhile, as the run's outcome; ok when there is none.
    Status pending_termination();
    void close_files();
    Status open_report();
    // The content of the data type's region, looked at quietly for the report (erase, update).
    void look_at_flash(std::optional<CheckFindings>& into);
    // --dry-run: the plan as plain lines instead of the write.
    void show_plan(const ReportedPlan& plan) const;
    void note_plan(const UpdatePlan& plan);
    [[nodiscard]] ReportedPlan erase_plan() const;
    // --backup: the range saved to the backup file before the unlock; the save's failure.
    Status take_backup(FlashOffset offset, std::int32_t length);
    // A save's target: refused when it exists (without -y) or is a file the run works on.
    Status refuse_save_target(const std::string& name);
    // Creates, fills, reads back and puts in place a saved file; on failure the file is
    // deleted (unless it is complete and in place) and the run ends there.
    // With report_verify the read-back is the run's verify in the report.
    Status write_saved_file(const std::string& name, FlashOffset offset, std::int32_t length, bool with_header,
                            bool report_verify);
    void delete_save(AtomicFile& target, const std::string& name);
    // Unlock, erase, write, verify and relock the update's region, as planned from the compare.
    template <typename Write, typename Verify>
    Status rewrite_region(std::int32_t region, const CompareRecord& compared, DataReader read_data, Write&& write,
                          Verify&& verify);
    template <typename Write, typename Verify>
    Status unlock_and_rewrite(std::int32_t region, const UpdatePlan& plan, Write& write, Verify& verify);

    // The bytes from the run's offset to the end of the flash, for whole-flash and part files.
    std::int32_t room() const;

    // Gives a new image its name once the update into it is complete.
    Status commit_new_image();

    Platform& platform_;
    // An update into a new image is one step: termination requests wait from the creation of
    // the image to its commit, and whatever ends the run before the commit removes the image.
    std::optional<TerminationHold> creation_hold_;
    std::unique_ptr<AtomicFile> new_image_;
    std::unique_ptr<File> image_file_;
    std::unique_ptr<FlashBackend> flash_;  // chosen once the run knows its mode
    std::unique_ptr<File> action_file_;
    std::uint32_t header_length_ = 0;
    FileBuffer file_buffer_;
    std::optional<CheckFacts> facts_;  // what the content checks go by, once the PC type is known
    RunReport report_;
    bool unlocked_ = false;  // the flash was unlocked (and may have changed)
    bool save_deleted_ = false;  // a failed save deleted its file: nothing after it is noted
    ReportFile report_file_;
};

}  // namespace vortane
