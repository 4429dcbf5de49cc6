#pragma once
// The file a save creates: made under a temporary name beside the target, put in place when
// complete, removed (only it) when the save fails.

#include <memory>
#include <string>

namespace vortane {

class AtomicFile;

// Refuses a target that is there and is not a regular file ("file '%s' is not a regular file",
// 5; a directory: "can't create '%s'" with EISDIR, 5) before anything is written, then creates
// the temporary file ("can't create '%s'" with the system's text, 5). 0 or the exit code.
[[nodiscard]] int create_save_file(const std::string& name, std::unique_ptr<AtomicFile>& target);

// fsyncs the complete file and renames it to its name; without overwrite an existing file of
// that name (one that appeared meanwhile) is not replaced. 0 or the exit code (5) after the
// error was reported.
[[nodiscard]] int commit_save_file(AtomicFile& target, const std::string& name, bool overwrite);

// Closes the file, prints "Delete '%s'.\n", removes the temporary file and ends the process
// with the code. An old file of that name is not touched.
[[noreturn]] void delete_file_and_exit(AtomicFile& target, const std::string& name, int code);

}  // namespace vortane
