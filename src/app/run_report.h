#pragma once
// The run's JSON report (--report=FILE): what the run collects for it, and its file. The file
// is made ready before the run touches anything, so that a place it cannot be written to ends
// the run before any change; it is written when the run has ended, by whatever path.

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/flash_range.h"
#include "actions/transfer_facts.h"
#include "firmware/check_findings.h"
#include "base/status.h"

namespace vortane {

struct ReportedChip {
    std::string name;  // empty: no supported chip answered
    unsigned manufacturer_id = 0;
    unsigned device_id = 0;
    std::int32_t size = 0;
};

struct ReportedErase {
    std::int32_t offset;
    std::int32_t size;
    bool block;  // an erase block; else a 4 KB sector
};

struct ReportedPlan {
    std::vector<ReportedErase> erases;
    std::int64_t programmed_bytes = 0;
};

struct ReportedBackup {
    std::string file;
    std::int32_t offset;
    std::int32_t length;
};

struct StepTime {
    std::string step;
    double ms;
};

// What the run collects for its report besides its plan and the run's facts.
struct RunReport {
    std::optional<ReportedChip> chip;
    bool image_created = false;
    std::optional<std::int32_t> region;  // what an update erases and locks, once known
    TransferFacts transfer;              // what the compare and verify steps found
    CheckFindings checks;                // the action's own content check
    std::optional<CheckFindings> flash_before;
    std::optional<CheckFindings> flash_after;
    std::optional<ReportedPlan> plan;
    std::optional<ReportedBackup> backup;
    std::optional<Status> verify_status;  // a verify ran: its status (0, 9 for different data, ...)
    std::vector<StepTime> steps;

    // The time since the last lap (or the start) is the named step's.
    void lap(const char* step);

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

struct RunPlan;

// The report document for a run of the plan that ended with the exit code; range: the range
// the run worked on as it last stood (the data's length once the action knew it).
[[nodiscard]] std::string report_json(const RunPlan& plan, FlashRange range, const RunReport& report, int exit_code);

// The report's file. A name that is a regular file or not there is written as a save is:
// under a temporary name, put in place when complete. Anything else (/dev/stderr, a FIFO, a
// terminal) is opened at the start and written in place.
class ReportFile {
public:
    ReportFile();
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // "can't create '%s'" with the system's text: 5. 0 when the report can be written.
    Status open(const std::string& name);
    [[nodiscard]] bool is_open() const;
    // Writes and closes: 0, or 5 after "can't write report '%s'" was reported.
    Status write(const std::string& text);

private:
    std::string name_;
    bool open_ = false;
    std::FILE* in_place_ = nullptr;
};

}  // namespace vortane
