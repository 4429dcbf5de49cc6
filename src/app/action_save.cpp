// save: the range's content checked, then written to a new file (a BIOS with its firmware
// header unless the name ends in ".rom") and read back.

#include "app/actions.h"
#include "app/saved_files.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"

namespace vortane {

Status run_save(ActionRun& run) {
    const RunPlan& plan = run.plan;
    const std::string& name = *plan.file_name;
    HeaderText prepared;
    return first_failure(
        [&] { return refuse_save_target(plan, name); },
        [&] { return check_flash_data(run.facts, *run.flash, plan.data_type, run.data.start, run.data.length, &prepared); },
        [&] {
            run.report.lap("check");
            const bool with_header = plan.data_type == DATA_BIOS && !name_ends_in_rom(name.c_str());
            const Status saved = write_saved_file(run, name, run.data, with_header ? &prepared : nullptr, true);
            if (!run.save_deleted) run.report.lap("save");
            return saved;
        });
}

}  // namespace vortane
