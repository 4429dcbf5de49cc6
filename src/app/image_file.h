#pragma once
// The flash image file: opening (or creating) it at start-up, locked for the whole run.

#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"

namespace vortane {

class AtomicFile;
class File;
class Platform;
struct RunPlan;

// Step 3 of the main routine: prints the image lines, opens the plan's image file (read and
// write for erase and update, else read-only; a missing one is created for an update), locks
// it against other runs and checks its length against the plan's flash size. 0, or the exit code after the error was reported.
// On success `image` holds the open file, or `created` the new image for an update, which
// takes its name only when commit_image_file puts it in place.
Status open_image_file(Platform& hw, const RunPlan& plan, std::unique_ptr<File>& image,
                       std::unique_ptr<AtomicFile>& created);

// A new image file of `size` bytes: 0xFF and the reset-vector tail, under a temporary name
// beside `name`, locked; its file is left open and positioned at its end. nullptr when it could
// not be created or written (nothing is left behind).
[[nodiscard]] std::unique_ptr<AtomicFile> create_image_file(Platform& hw, const std::string& name, std::int32_t size);

// Gives a created image its name, unless another file took the name meanwhile. 0, or 7 after
// the error was reported (when only the directory's fsync failed, the image has its name).
Status commit_image_file(AtomicFile& created, const std::string& name, const std::string& device_word);

}  // namespace vortane
