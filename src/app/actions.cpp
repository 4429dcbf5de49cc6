/*
 * Both lookups share one constant table: running an action calls its row's function, naming it
 * reads the row's text, and each has a fallback when no row matches.
 */
#include "app/actions.h"

#include "base/exit_codes.h"

namespace vortane {

namespace {

struct ActionUnit {
    Action action;
    const char* name;
    Status (*run)(ActionRun& run);
};

// Rows are matched by their action value, not by position, so their order is free.
constexpr ActionUnit UNITS[] = {
    {ACTION_INFO, "info", run_info},       {ACTION_DUMP, "dump", run_dump}, {ACTION_ERASE, "erase", run_erase},
    {ACTION_VERIFY, "verify", run_verify}, {ACTION_SAVE, "save", run_save}, {ACTION_UPDATE, "update", run_update},
};

const ActionUnit* unit_of(Action action) {
    for (const ActionUnit& unit : UNITS) {
        if (unit.action == action) return &unit;
    }
    return nullptr;
}

}  // namespace

Status run_action(ActionRun& run) {
    // The command line never lets a run get here without an action.
    const ActionUnit* unit = unit_of(run.plan.action);
    // An action without a row runs nothing and still yields EXIT_OK.
    return unit != nullptr ? unit->run(run) : EXIT_OK;
}

const char* action_name(Action action) {
    const ActionUnit* unit = unit_of(action);
    return unit != nullptr ? unit->name : "none";
}

}  // namespace vortane
