#pragma once
// Offsets, lengths and file names that a data type implies.

#include <cstdint>

#include "base/run_settings.h"
#include "base/status.h"

namespace vortane {

class Platform;

// Step 5 of the main routine: fills offset, length and the default file name of the run's data
// type. 0, or the exit code after the error was reported.
Status apply_data_type_defaults(Platform& hw);

// The length of a data type's whole flash region.
[[nodiscard]] std::int32_t region_length(DataType data_type, std::int32_t length);

// The most data a firmware file of the type can bring into the flash: its region, or for ALL
// and PART the room from the offset to the end of the flash.
[[nodiscard]] std::int32_t data_capacity(DataType data_type, std::int32_t room);

}  // namespace vortane
