#pragma once
// The flash image file: opening (or creating) it at start-up, and deleting a half-written file.

#include <memory>
#include <string>

namespace vortane {

class File;
class Platform;

// Step 3 of the main routine: prints the image lines, opens image_file_name "r+b" (creating
// it for an update) and checks its length. 0, or the exit code after the error was reported.
// On success `image` holds the open file.
[[nodiscard]] int open_image_file(Platform& hw, std::unique_ptr<File>& image);

// A new image file of flash_size bytes: 0xFF and the reset-vector tail; left open and
// positioned at its end. nullptr when it could not be created or written (a partial file is
// deleted).
[[nodiscard]] std::unique_ptr<File> create_image_file(Platform& hw, const std::string& name);

// Closes the file, prints "Delete '%s'.\n", deletes it and ends the process with the code.
[[noreturn]] void delete_file_and_exit(std::unique_ptr<File>& file, const std::string& name, int code);

}  // namespace vortane
