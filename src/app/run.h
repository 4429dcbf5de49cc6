#pragma once
// The one run of the main routine: the common order of every run (command line, report, PC
// type, backend, defaults, range test, the action's unit, end steps) and what it keeps for it
// (the plan, the backend, the image file, the report). Used by the main routine only; the
// actions are units of their own (app/actions.h).

#include <memory>
#include <optional>

#include "app/action_run.h"
#include "app/run_plan.h"
#include "app/run_report.h"
#include "base/atomic_file.h"
#include "base/file.h"
#include "base/status.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"
#include "platform/platform.h"

namespace vortane {

// Whatever is still open when the run ends, by any path, is closed here (buffered data
// flushed).
class Run {
public:
    explicit Run(Platform& run_platform) : platform_(run_platform) {}
    ~Run() { close_files(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Status main(int argc, const char* const* argv);
    // After the run, by whatever path it ended: the report, when one was asked for. The run's
    // outcome, or 5 when the run succeeded but its report could not be written.
    Status finish_report(Status ended);
    void report_ending(int signal_number);

private:
    // The set-up steps after the command line; each replaces the plan with the one it returns.
    Status identify_panel();
    Status prepare_backend();
    Status apply_defaults();
    Status run_action_unit();
    Status end_steps();
    // A termination request held back meanwhile, as the run's outcome; ok when there is none.
    Status pending_termination();
    void close_files();
    Status open_report();
    // The content of the data type's region in the range, looked at quietly for the report
    // (erase, update).
    void look_at_flash(std::optional<CheckFindings>& into, FlashRange range);
    // Gives a new image its name once the update into it is complete.
    Status commit_new_image();
    // The image file the action may write to: the new one until its commit.
    [[nodiscard]] File* image() const;
    // The range as the report names it: the action's, once it runs, else the plan's.
    [[nodiscard]] FlashRange reported_range() const { return action_ ? action_->data : plan_.range; }

    Platform& platform_;
    RunPlan plan_;  // replaced whole by each set-up step, read by the rest
    // An update into a new image is one step: termination requests wait from the creation of
    // the image to its commit, and whatever ends the run before the commit removes the image.
    std::optional<TerminationHold> creation_hold_;
    std::unique_ptr<AtomicFile> new_image_;
    std::unique_ptr<File> image_file_;
    std::unique_ptr<FlashBackend> flash_;  // chosen once the run knows its mode
    std::optional<CheckFacts> facts_;      // what the content checks go by, once the PC type is known
    RunReport report_;
    ReportFile report_file_;
    std::optional<ActionRun> action_;  // the action's own state, from the range test on
};

}  // namespace vortane
