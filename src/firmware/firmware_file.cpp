// Placeholder until this module is built.
#include "firmware/firmware_file.h"

#include <cstdlib>

namespace vortane {

bool file_carries_header(DataType, const std::string&) { std::abort(); }
int open_firmware_file(DataType, const std::string&, std::unique_ptr<File>&, std::int32_t&, std::uint32_t&) { std::abort(); }
int write_header_text(File&) { std::abort(); }

}  // namespace vortane
