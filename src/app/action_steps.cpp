#include "app/action_steps.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/firmware_file.h"
#include "firmware/regions.h"

namespace vortane {

Status open_action_file(ActionRun& run) {
    return open_firmware_file(run.plan.data_type, *run.plan.file_name).then([&](FirmwareFile& opened) {
        run.data_file = std::move(opened.file);
        run.data.length = opened.data_size;
        run.header = opened.header;
    });
}

Status open_data_file(ActionRun& run) {
    const std::string& name = *run.plan.file_name;
    return open_action_file(run).then([&] {
        // No data is not the data of any region: an update would call the flash up to date and
        // a verify would prove nothing.
        if (run.data.length <= 0) {
            report_error(0, "file '%s' is empty\n", name.c_str());
            return Status(EXIT_FILE_DATA);
        }
        // A file larger than its region is refused by the checks for its size alone; beyond one
        // byte more it is neither buffered nor read.
        run.data.length = std::min(run.data.length, data_capacity(run.plan.data_type, run.room()) + 1);
        return Status();
    });
}

Status sync_image(const ActionRun& run) {
    const RunPlan& plan = run.plan;
    if (run.image == nullptr || plan.options.dry_run || (plan.action != ACTION_ERASE && plan.action != ACTION_UPDATE)) {
        return EXIT_OK;
    }
    if (run.image->sync()) return EXIT_OK;
    report_error(errno, "can't write %s\n", run.flash->device_word().c_str());
    return EXIT_FLASH_IO;
}

}  // namespace vortane
