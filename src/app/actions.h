#pragma once
// The action units: one function for each action, composed of the steps in src/actions/ and
// the shared steps of action_steps.h, and the table that maps the plan's action to its unit.
// Adding an action is one unit and its row here, plus its words in the command line, the help,
// the manual page and the completion.

#include "app/action_run.h"
#include "app/run_plan.h"
#include "base/status.h"

namespace vortane {

// Each unit runs its action on the backend the main routine made ready; its failure, after the
// error was reported.
Status run_info(ActionRun& run);
Status run_dump(ActionRun& run);
Status run_erase(ActionRun& run);
Status run_verify(ActionRun& run);
Status run_save(ActionRun& run);
Status run_update(ActionRun& run);

// The unit of the plan's action.
Status run_action(ActionRun& run);

// The action's name in the run's report: "info", "dump", ...; "none" for no action.
[[nodiscard]] const char* action_name(Action action);

}  // namespace vortane
