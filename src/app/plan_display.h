#pragma once
// The plan of an erase or an update as the report and a dry run show it: the units it erases
// and the bytes it programs.

#include "actions/update_plan.h"
#include "app/run_plan.h"
#include "app/run_report.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

// The update's plan as the report names it.
[[nodiscard]] ReportedPlan reported_plan(const UpdatePlan& plan);

// The sectors the erase action erases: every 4 KB sector the range touches. A range the
// layout does not cover ends where it stops; the erase itself then reports it.
[[nodiscard]] ReportedPlan erase_plan(FlashBackend& flash, FlashRange range);

// --dry-run: a few plain lines instead of the write: what would be erased (sectors and blocks,
// and the ranges they make up), what an update would program, and that nothing was.
void show_plan(const ReportedPlan& plan, Action action);

}  // namespace vortane
