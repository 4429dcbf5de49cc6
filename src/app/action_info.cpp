// info: a firmware file's content checked (no hardware touched), or the flash's: the block map
// of ALL and PART, the content check of BIOS, LOGO and QX.

#include "actions/block_map.h"
#include "app/action_steps.h"
#include "app/actions.h"
#include "firmware/content_check.h"

namespace vortane {

Status run_info(ActionRun& run) {
    const DataType data_type = run.plan.data_type;
    if (run.plan.file_name) {
        return open_action_file(run).then([&] {
            return check_file_data(run.facts, data_type, run.data.length, *run.data_file, run.header, run.room());
        });
    }
    if (data_type == DATA_ALL || data_type == DATA_PART) return show_block_map(*run.flash, run.data);
    return check_flash_data(run.facts, *run.flash, data_type, run.data.start, run.data.length, nullptr);
}

}  // namespace vortane
