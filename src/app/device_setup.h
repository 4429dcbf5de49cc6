#pragma once
// Device mode at start-up: the processor prepared for the flash, the chip identified and
// reported, and the backend of what was found.

#include <memory>
#include <optional>

#include "base/status.h"

namespace vortane {

class FlashBackend;
class Platform;
struct RunSettings;
struct ReportedChip;

// Opens A20 and the 4 GB addressing, identifies the flash and reports it; an unsupported chip
// ends erase and update with exit 4, other actions read through the memory window. On
// success `flash` holds the backend and settings.flash_size its size. 0, or the exit code
// after the error was reported.
// `found`, when given, receives the chip (or the IDs that answered) for the run's report.
Status prepare_device(Platform& hw, RunSettings& settings, std::unique_ptr<FlashBackend>& flash,
                      std::optional<ReportedChip>* found = nullptr);

}  // namespace vortane
