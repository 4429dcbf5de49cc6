#pragma once
// The one run of the main routine: what it keeps for its action (the backend, the open files,
// the update's file buffer) and the steps of each action. Used by the main routine only; the
// update's steps live in run_update.cpp, the others in main_routine.cpp.

#include <cstdint>
#include <memory>
#include <optional>

#include "actions/differential_update.h"
#include "app/run_report.h"
#include "base/atomic_file.h"
#include "base/file.h"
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

    int main(int argc, const char* const* argv);
    // After the run, by whatever path it ended: the report, when one was asked for. The exit
    // code, or 5 when the run succeeded but its report could not be written.
    int finish_report(int code);
    void report_ending(int signal_number);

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
    int take_private_copy();
    int end_steps();
    int sync_image();
    void close_files();
    int open_report();
    // The content of the data type's region, looked at quietly for the report (erase, update).
    void look_at_flash(std::optional<CheckFindings>& into);
    // --dry-run: the plan as plain lines instead of the write.
    void show_plan(const ReportedPlan& plan) const;
    void note_plan(const UpdatePlan& plan);
    [[nodiscard]] ReportedPlan erase_plan() const;
    // --backup: the range saved to the backup file before the unlock. 0 or the save's code.
    int take_backup(FlashOffset offset, std::int32_t length);
    // A save's target: refused when it exists (without -y) or is a file the run works on.
    int refuse_save_target(const std::string& name);
    // Creates, fills, reads back and puts in place a saved file; the process ends on failure.
    // With report_verify the read-back is the run's verify in the report.
    int write_saved_file(const std::string& name, FlashOffset offset, std::int32_t length, bool with_header,
                         bool report_verify);
    // Unlock, erase, write, verify and relock the update's region, as planned from the compare.
    template <typename Write, typename Verify>
    int rewrite_region(std::int32_t region, const CompareRecord& compared, DataReader read_data, Write&& write,
                       Verify&& verify);

    // The bytes from the run's offset to the end of the flash, for whole-flash and part files.
    std::int32_t room() const;

    // Gives a new image its name once the update into it is complete.
    int commit_new_image();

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
    ReportFile report_file_;
};

}  // namespace vortane
