#pragma once
// What one action works with: the run's plan, platform, backend, check facts and report, as
// the main routine hands them down, and what the action opens and learns itself (its data file
// and header, the data's range, the update's file buffer). The main routine keeps it for the
// end steps and the report.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/run_plan.h"
#include "app/run_report.h"
#include "base/file.h"
#include "firmware/check_facts.h"
#include "firmware/firmware_header.h"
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

struct ActionRun {
    ActionRun(const RunPlan& run_plan, Platform& run_platform, FlashBackend* backend, const CheckFacts& check_facts,
              RunReport& run_report, File* image_file)
        : plan(run_plan), platform(run_platform), flash(backend), facts(check_facts), report(run_report),
          image(image_file), data(run_plan.range), file_buffer(run_platform) {}
    ActionRun(const ActionRun&) = delete;
    ActionRun& operator=(const ActionRun&) = delete;

    // The bytes from the range's start to the end of the flash.
    [[nodiscard]] std::int32_t room() const { return plan.room(); }

    const RunPlan& plan;
    Platform& platform;
    FlashBackend* flash;  // none for information about a file, which needs no hardware
    const CheckFacts facts;  // noting the checks' findings in the report's
    RunReport& report;
    File* image;  // the image file (a new one until its commit); none on the panel
    // The range the action works on: the plan's, until the action knows its data's length
    // (from the file it opened, or from the content the check found in the flash).
    FlashRange data;
    std::unique_ptr<File> data_file;  // the file the action reads or verifies
    HeaderText header;                // the data file's firmware header (length 0: none)
    FileBuffer file_buffer;           // an update's data, when the allocation succeeds
    bool unlocked = false;            // the flash was unlocked (and may have changed)
    bool save_deleted = false;        // a failed save deleted its file: nothing after it is noted
};

}  // namespace vortane
