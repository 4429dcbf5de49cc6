#pragma once
// The offset, length and file name that a run's data type implies, where the command line gave
// none.

#include <optional>
#include <string>

#include "app/run_plan.h"
#include "base/status.h"

namespace vortane {

class Platform;

// What the defaults of the data type make of the plan's range and file name; the failure
// after its error was reported (the range then as far as it was resolved).
struct DataDefaults {
    Status status;
    FlashRange range{NO_OFFSET, 0};
    std::optional<std::string> file_name;
};

// Step 5 of the main routine, from the data type's row of the region table. The panel register
// is read only for a default boot logo name.
[[nodiscard]] DataDefaults resolve_data_defaults(const RunPlan& plan, Platform& hw);

// The one range test: "offset + length exceed Flash size" (1) for a range that runs past the
// end of the flash. The main routine makes it on the plan's range before the action; an
// update makes it again on its region, which the erase and the locks cover.
Status check_in_flash(FlashRange range, std::int32_t flash_size);

}  // namespace vortane
