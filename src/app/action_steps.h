#pragma once
// Steps that several actions share: the data file of info, verify and update, and the fsync of
// the image an action wrote to.

#include "app/action_run.h"
#include "base/status.h"

namespace vortane {

// Opens the plan's file as the action's data file with its header; the data's length is then
// that of the file's data part.
Status open_action_file(ActionRun& run);

// The data file of verify and update: as open_action_file, and an empty data part is refused
// ("file '%s' is empty", 6); the length is cut to one byte more than the region holds.
Status open_data_file(ActionRun& run);

// A verify must read what is on the disk, and a run that ends with 0 must have put its data
// there: the image an erase or an update wrote to is fsynced ("can't write %s", 7).
Status sync_image(const ActionRun& run);

}  // namespace vortane
