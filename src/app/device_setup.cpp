/*
 * Brings up the real flash device in a fixed order: physical addressing, identification of the
 * chip, choice of backend, then GPIO20. An identified chip gets its own backend and sets the flash
 * size; otherwise the memory window serves actions that can do without writing, at the size the
 * plan assumes. The first failure ends the sequence with its error already printed, and
 * prepare_device returns that status together with the size.
 */
#include "app/device_setup.h"

#include "app/run_plan.h"
#include "app/run_report.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "actions/erase_locks.h"
#include "flash/chip_identification.h"
#include "flash/flash_backend.h"
#include "flash/hardware_access.h"

namespace vortane {

namespace {

// Nothing answered: the JEDEC IDs and the error. Erase and update end here (exit 4); the
// other actions go on reading the memory window at the assumed size. 0 or 4.
Status report_unsupported_chip(const FlashIdentification& found, const RunPlan& plan) {
    out("Manufacturer and Device ID found (JEDEC ID registers): %02xh %02xh\n", unsigned{found.manufacturer_id},
        unsigned{found.device_id});
    report_error(0, "Flash type is not supported\n");
    out_text("(Only read access is possible.)\n");
    // Erase and update leave before the assumed size is printed, because they do not go on with
    // it.
    if (plan.action == ACTION_ERASE || plan.action == ACTION_UPDATE) return EXIT_FLASH_TYPE;
    out("Assumed Flash size: %lxh bytes\n", static_cast<long>(plan.flash_size));
    return EXIT_OK;
}

// The processor prepared, the chip identified and reported, the backend made.
Status set_up_device(Platform& hw, const RunPlan& plan, std::unique_ptr<FlashBackend>& flash,
                     std::optional<ReportedChip>* found_chip, std::int32_t& flash_size) {
    if (hw.prepare_physical_addressing() != PhysicalAddressing::Ready) {
        report_error(0, "protected mode is active\n");
        return EXIT_MEMORY;
    }

    const FlashIdentification found = identify_flash(hw);
    if (!found.msr) return report_msr_failure(found.msr);
    // Filled in before the support check, so the run's report has the IDs that answered even when
    // an erase or update then ends with exit 4. An unknown chip gets an empty name and the plan's
    // size.
    if (found_chip != nullptr) {
        found_chip->emplace(found.chip != nullptr
                                ? ReportedChip{found.chip->name, found.chip->manufacturer_id, found.chip->device_id, found.chip->size}
                                : ReportedChip{"", found.manufacturer_id, found.device_id, plan.flash_size});
    }
    if (plan.service_mode) out("Primary Boot Location: %s\n", found.boot_location);
    if (found.boot_location_changed) out_text("Primary Boot Location changed to LPC ROM.\n");
    Status backend;
    if (found.chip != nullptr) {
        flash_size = found.chip->size;
        flash = make_chip_backend(hw, *found.chip);
    } else {
        backend = report_unsupported_chip(found, plan).then([&] { flash = make_window_backend(hw, plan.flash_size); });
    }
    // This step follows for both kinds of backend and needs the ball options found by the
    // identification. If it fails, `flash` already holds a backend, so callers must go by the
    // status and not by the pointer.
    return backend.then([&] {
        bool activated = false;
        if (const MsrOutcome outcome = activate_gpio20(hw, found.ball_options, activated); !outcome) {
            return report_msr_failure(outcome);
        }
        if (activated && plan.service_mode) out_text("Activate GPIO20.\n");
        return Status();
    });
}

}  // namespace

PreparedDevice prepare_device(Platform& hw, const RunPlan& plan, std::unique_ptr<FlashBackend>& flash,
                              std::optional<ReportedChip>* found_chip) {
    // Starts as the plan's size and is replaced only by an identified chip's, so the result
    // carries a size after a failure as well.
    std::int32_t flash_size = plan.flash_size;
    const Status status = set_up_device(hw, plan, flash, found_chip, flash_size);
    return {status, flash_size};
}

}  // namespace vortane
