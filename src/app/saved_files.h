#pragma once
// The files the flash is saved into: the target of a save, and the backup (--backup) that an
// erase or an update takes of the range it changes before the unlock.

#include <string>

#include "app/action_run.h"
#include "base/status.h"

namespace vortane {

// A save's target is refused when it exists (without -y) or is the run's image file (5).
Status refuse_save_target(const RunPlan& plan, const std::string& name);

// Creates, fills, reads back and puts in place a saved file, with the header in front of the
// data when one is given; on failure the file is deleted (unless it is complete and in place)
// and the run ends there. With report_verify the read-back is the run's verify in the report.
Status write_saved_file(ActionRun& run, const std::string& name, FlashRange range, const HeaderText* header,
                        bool report_verify);

// --backup: the range saved to the backup file before the unlock; the save's failure.
Status take_backup(ActionRun& run, FlashRange range);

}  // namespace vortane
