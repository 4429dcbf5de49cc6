#pragma once
// The file a save creates: made under a temporary name beside the target, put in place when
// complete, removed (only it) when the save fails.

#include <memory>
#include <string>

#include "base/status.h"

namespace vortane {

class AtomicFile;

// Refuses a target that is there and is not a regular file ("file '%s' is not a regular file",
// 5; a directory: "can't create '%s'" with EISDIR, 5) before anything is written, then creates
// the temporary file ("can't create '%s'" with the system's text, 5).
Result<std::unique_ptr<AtomicFile>> create_save_file(const std::string& name);

// fsyncs the complete file and renames it to its name; without overwrite an existing file of
// that name (one that appeared meanwhile) is not replaced. Fails with 5 after the error was
// reported.
Status commit_save_file(AtomicFile& target, const std::string& name, bool overwrite);

// After a failed save: closes the file, prints "Delete '%s'.\n" and removes the temporary
// file; the save's failure stands (a failed delete adds its error, not its code). An old file of
// that name is not touched.
void delete_failed_save(AtomicFile& target, const std::string& name);

}  // namespace vortane
