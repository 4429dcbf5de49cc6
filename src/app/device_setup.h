#pragma once
// Device mode at start-up: the processor prepared for the flash, the chip identified and
// reported, and the backend of what was found.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/status.h"

namespace vortane {

class FlashBackend;
class Platform;
struct RunPlan;
struct ReportedChip;

// What the set-up found: its failure, after the error was reported; the size of the flash (the
// identified chip's, else the plan's assumed size).
struct PreparedDevice {
    Status status;
    std::int32_t flash_size = 0;
};

// Opens A20 and the 4 GB addressing, identifies the flash and reports it; an unsupported chip
// ends erase and update with exit 4, other actions read through the memory window. On
// success `flash` holds the backend.
// `found`, when given, receives the chip (or the IDs that answered) for the run's report.
PreparedDevice prepare_device(Platform& hw, const RunPlan& plan, std::unique_ptr<FlashBackend>& flash,
                              std::optional<ReportedChip>* found = nullptr);

}  // namespace vortane
