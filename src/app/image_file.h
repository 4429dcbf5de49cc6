#pragma once
// The flash image file: opening (or creating) it at start-up, locked for the whole run.

#include <memory>
#include <string>

namespace vortane {

class File;
class Platform;

// Step 3 of the main routine: prints the image lines, opens image_file_name (read and write
// for erase and update, else read-only; a missing one is created for an update), locks it
// against other runs and checks its length. 0, or the exit code after the error was reported.
// On success `image` holds the open file.
[[nodiscard]] int open_image_file(Platform& hw, std::unique_ptr<File>& image);

// A new image file of flash_size bytes: 0xFF and the reset-vector tail; left open and
// positioned at its end. It is filled under a temporary name and takes its name only when
// complete. nullptr when it could not be created or written (nothing is left behind).
[[nodiscard]] std::unique_ptr<File> create_image_file(Platform& hw, const std::string& name);

}  // namespace vortane
