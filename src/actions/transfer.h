#pragma once
// The transfer steps of update, verify and save: between the firmware file (or the file buffer
// holding its data part) and the flash, chunk by chunk with progress.

#include <cstdint>

#include "flash/flash_backend.h"

namespace vortane {

class File;
struct UpdatePlan;

[[nodiscard]] int write_file_to_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, File& file, std::uint32_t header_length);
[[nodiscard]] int write_buffer_to_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, const std::uint8_t* buffer);
// The write step of a differential update: the same title and figures, but only the plan's
// programs are carried out (the chunks of data they overlap, the kept bytes around the data).
[[nodiscard]] int write_planned_file(FlashBackend& flash, FlashOffset offset, std::int32_t length, File& file,
                                     std::uint32_t header_length, const UpdatePlan& plan);
[[nodiscard]] int write_planned_buffer(FlashBackend& flash, FlashOffset offset, std::int32_t length,
                                       const std::uint8_t* buffer, const UpdatePlan& plan);
[[nodiscard]] int verify_file_with_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, File& file,
                                         std::uint32_t header_length);
[[nodiscard]] int verify_buffer_with_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, const std::uint8_t* buffer);
[[nodiscard]] int compare_file_with_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, File& file,
                                          std::uint32_t header_length, bool& needs_update);
[[nodiscard]] int compare_buffer_with_flash(FlashBackend& flash, FlashOffset offset, std::int32_t length, const std::uint8_t* buffer,
                                            bool& needs_update);
[[nodiscard]] int load_file_to_buffer(File& file, std::uint32_t header_length, std::int32_t length, std::uint8_t* buffer);

}  // namespace vortane
