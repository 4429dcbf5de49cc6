#pragma once
// Firmware files: opening one for a check (with its header where it carries one), and writing
// the prepared header in front of a saved BIOS.

#include <cstdint>
#include <memory>
#include <string>

#include "base/run_settings.h"

namespace vortane {

class File;

// True when the name ends in ".rom", without regard to letter case.
[[nodiscard]] bool name_ends_in_rom(const char* name);

// True when a file of this data type and name carries a firmware header: BIOS, and the name
// does not end in ".rom" (any case).
[[nodiscard]] bool file_carries_header(DataType data_type, const std::string& name);

// Prints "Open file %s: ", opens the file "rb", reads its header where it carries one. 0 or 5.
// On success: file open and positioned after the header, data_size and header_length set.
[[nodiscard]] int open_firmware_file(DataType data_type, const std::string& name, std::unique_ptr<File>& file,
                                     std::int32_t& data_size, std::uint32_t& header_length);

// Writes the XML header text buffer with its zero byte at the file's position. 0 or 5; prints
// nothing.
[[nodiscard]] int write_header_text(File& file);

}  // namespace vortane
