#pragma once
// Lifting and restoring the write protections (platform and block-locking registers), and
// erasing the blocks or sectors that cover a range.

#include <cstdint>

#include "base/status.h"
#include "base/flash_range.h"
#include "flash/flash_backend.h"

namespace vortane {

struct UpdatePlan;

// A failed MSR access with the system's error ("can't read MSR 1808h"); 7, as for a flash
// that cannot be unlocked.
Status report_msr_failure(const MsrOutcome& outcome);

enum class LockDirection : bool { Unlock = false, Lock = true };

// Fails with 2 out of range; 7 a lock register did not take the value, or an MSR access of the
// ROM write protection failed (nothing more is done then).
Status set_block_locks(FlashBackend& flash, FlashRange range, LockDirection direction);
// Fails with 2 out of range; 7 an erase failed.
Status erase_sectors(FlashBackend& flash, FlashRange range);
// The erase step of an update: "Erase N bytes: " and a figure after each block of the range,
// but only the plan's erases are carried out. Fails with 2 out of range; 7 an erase failed.
Status erase_planned(FlashBackend& flash, FlashRange range, const UpdatePlan& plan);

}  // namespace vortane
