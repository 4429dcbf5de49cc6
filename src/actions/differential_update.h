#pragma once
// The plan of an update on a backend: its erase units (the chip's blocks from its record, or
// 4 KB units of an image file) and the update plan read through the backend.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "actions/update_plan.h"
#include "base/status.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

// The erase blocks of the chip, with its sectors; for a flash that is no chip (an image file),
// units of one 4 KB sector each.
[[nodiscard]] std::vector<EraseUnit> erase_units_of(const FlashBackend& flash);

// Fills the bytes of the new data from the flash offset on; fails with the status of the failure
// it has reported itself.
using DataReader = std::function<Status(FlashOffset offset, std::span<std::uint8_t> bytes)>;

// An empty record of the compare over the data's range, in the
// sectors of the backend's erase units, for the compare step to fill.
[[nodiscard]] CompareRecord compare_record_for(const FlashBackend& flash, FlashRange range);

// Plans the update of the region with data_length bytes of new data from its start (the rest
// of the region ends erased), from what the compare recorded over the
// data (compare_record_for); without a record the plan compares the data itself. A flash that
// cannot be read is reported as the transfer steps report it (exit 7), new data that cannot be
// read with the reader's own status, a region without units as the erase walk reports it
// (exit 2).
Result<UpdatePlan> plan_region_update(FlashBackend& flash, FlashRange region, std::int32_t data_length,
                                      DataReader read_data,
                                      const CompareRecord* compared = nullptr);

}  // namespace vortane
