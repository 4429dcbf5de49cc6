#include "app/device_setup.h"

#include "app/run_report.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/run_settings.h"
#include "actions/erase_locks.h"
#include "flash/chip_identification.h"
#include "flash/flash_backend.h"
#include "flash/hardware_access.h"

namespace vortane {

namespace {

// Nothing answered: the JEDEC IDs and the error. Erase and update end here (exit 4); the
// other actions go on reading the memory window at the assumed size. 0 or 4.
Status report_unsupported_chip(const FlashIdentification& found, const RunSettings& settings) {
    out("Manufacturer and Device ID found (JEDEC ID registers): %02xh %02xh\n", unsigned{found.manufacturer_id},
        unsigned{found.device_id});
    report_error(0, "Flash type is not supported\n");
    out_text("(Only read access is possible.)\n");
    if (settings.action == ACTION_ERASE || settings.action == ACTION_UPDATE) return EXIT_FLASH_TYPE;
    out("Assumed Flash size: %lxh bytes\n", static_cast<long>(settings.flash_size));
    return EXIT_OK;
}

}  // namespace

Status prepare_device(Platform& hw, RunSettings& settings, std::unique_ptr<FlashBackend>& flash,
                      std::optional<ReportedChip>* found_chip) {
    if (hw.prepare_physical_addressing() != PhysicalAddressing::Ready) {
        report_error(0, "protected mode is active\n");
        return EXIT_MEMORY;
    }

    const FlashIdentification found = identify_flash(hw);
    if (!found.msr) return report_msr_failure(found.msr);
    if (found_chip != nullptr) {
        found_chip->emplace(found.chip != nullptr
                                ? ReportedChip{found.chip->name, found.chip->manufacturer_id, found.chip->device_id, found.chip->size}
                                : ReportedChip{"", found.manufacturer_id, found.device_id, settings.flash_size});
    }
    if (settings.service_mode) out("Primary Boot Location: %s\n", found.boot_location);
    if (found.boot_location_changed) out_text("Primary Boot Location changed to LPC ROM.\n");
    Status backend;
    if (found.chip != nullptr) {
        settings.flash_size = found.chip->size;
        flash = make_chip_backend(hw, *found.chip);
    } else {
        backend = report_unsupported_chip(found, settings).then([&] { flash = make_window_backend(hw, settings.flash_size); });
    }
    return backend.then([&] {
        bool activated = false;
        if (const MsrOutcome outcome = activate_gpio20(hw, found.ball_options, activated); !outcome) {
            return report_msr_failure(outcome);
        }
        if (activated && settings.service_mode) out_text("Activate GPIO20.\n");
        return Status();
    });
}

}  // namespace vortane
