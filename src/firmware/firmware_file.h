#pragma once
// Firmware files: opening one for a check (with its header where it carries one), and writing
// the prepared header in front of a saved BIOS.

#include <cstdint>
#include <memory>
#include <string>

#include "firmware/data_type.h"
#include "firmware/firmware_header.h"
#include "base/status.h"

namespace vortane {

class File;

// True when the name ends in ".rom", without regard to letter case.
[[nodiscard]] bool name_ends_in_rom(const char* name);

// True when a file of this data type and name carries a firmware header: BIOS, and the name
// does not end in ".rom" (any case).
[[nodiscard]] bool file_carries_header(DataType data_type, const std::string& name);

// An opened firmware file: positioned after its header, with the size of its data part.
struct FirmwareFile {
    std::unique_ptr<File> file;
    std::int32_t data_size = 0;
    HeaderText header;  // its firmware header (length 0: none)
};

// Prints "Open file %s: ", opens the file "rb", reads its header where it carries one; fails
// with 5.
Result<FirmwareFile> open_firmware_file(DataType data_type, const std::string& name);

// Writes the header text with its zero byte at the file's position; fails with 5, and prints
// nothing.
Status write_header_text(File& file, const HeaderText& header);

}  // namespace vortane
