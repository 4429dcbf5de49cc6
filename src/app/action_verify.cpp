// verify: a firmware file's data checked and compared with the flash byte by byte.

#include "actions/transfer.h"
#include "app/action_steps.h"
#include "app/actions.h"
#include "firmware/content_check.h"

namespace vortane {

Status run_verify(ActionRun& run) {
    return first_failure(
        [&] { return open_data_file(run); },
        [&] { return check_file_data(run.facts, run.plan.data_type, run.data.length, *run.data_file, run.header, run.room()); },
        [&] {
            run.report.lap("check");
            const Status verified = verify_file_with_flash(*run.flash, run.report.transfer, run.data, *run.data_file,
                                                           run.header.length);
            run.report.verify_status = verified;
            run.report.lap("verify");
            return verified;
        });
}

}  // namespace vortane
