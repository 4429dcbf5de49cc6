// dump: the range's content checked, then paged through in hexadecimal.

#include "actions/dump.h"
#include "app/actions.h"
#include "firmware/content_check.h"

namespace vortane {

Status run_dump(ActionRun& run) {
    return check_flash_data(run.facts, *run.flash, run.plan.data_type, run.data.start, run.data.length, nullptr)
        .then([&] { return dump_flash(*run.flash, run.data); });
}

}  // namespace vortane
