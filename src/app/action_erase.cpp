// erase: the 4 KB sectors that cover the range, between an unlock and a relock, after the
// backup of what they hold; a dry run shows them instead.

#include "actions/erase_locks.h"
#include "app/actions.h"
#include "app/plan_display.h"
#include "app/saved_files.h"

namespace vortane {

namespace {

// What the erase changes: every sector the range touches.
Status back_up_erased_sectors(ActionRun& run, const ReportedPlan& plan) {
    if (plan.erases.empty()) return EXIT_OK;
    const ReportedErase& last = plan.erases.back();
    const FlashOffset first{plan.erases.front().offset};
    return take_backup(run, {first, last.offset + last.size - raw(first)});
}

// From the unlock to the relock a termination request waits; a failed erase still relocks
// (that lock's own status is not looked at).
Status erase_between_locks(ActionRun& run) {
    FlashBackend& flash = *run.flash;
    RunReport& report = run.report;
    TerminationHold hold(run.platform);
    run.unlocked = true;
    return set_block_locks(flash, run.data, LockDirection::Unlock)
        .then([&] {
            report.lap("unlock");
            return erase_sectors(flash, run.data).on_failure([&] {
                (void)set_block_locks(flash, run.data, LockDirection::Lock);
            });
        })
        .then([&] {
            report.lap("erase");
            const Status locked = set_block_locks(flash, run.data, LockDirection::Lock);
            report.lap("lock");
            return locked;
        });
}

}  // namespace

Status run_erase(ActionRun& run) {
    RunReport& report = run.report;
    report.plan = erase_plan(*run.flash, run.data);
    if (run.plan.options.dry_run) {
        show_plan(*report.plan, run.plan.action);
        return EXIT_OK;
    }
    return back_up_erased_sectors(run, *report.plan).then([&] { return erase_between_locks(run); });
}

}  // namespace vortane
