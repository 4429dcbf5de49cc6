#include "flash/chip_identification.h"

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/process_exit.h"
#include "base/run_settings.h"
#include "flash/chip_table.h"
#include "flash/hardware_access.h"
#include "flash/sst49lf004b.h"
#include "flash/sst49lf016c.h"
#include "flash/sst49lf080a.h"

namespace vortane {

namespace {

// Ball options of the companion chip (low half of MSR 0x51400015).
constexpr std::uint32_t BOOT_LOCATION_MASK = 0x0000000C;  // bits 3:2, primary boot location
constexpr unsigned BOOT_LOCATION_SHIFT = 2;
constexpr std::uint32_t BOOT_LOCATION_LPC_ROM = 0;
constexpr std::uint32_t GPIO20_BALL_OPTION = 0x00000010;  // set: the pin is not GPIO20

constexpr const char* BOOT_LOCATION_NAMES[] = {"LPC ROM", "Reserved", "Flash", "Firmware Hub"};

void found(FlashMode mode, std::int32_t size) {
    settings().flash_mode = mode;
    settings().flash_size = size;
}

}  // namespace

void identify_flash() {
    RunSettings& s = settings();
    std::uint32_t options = msr_read(MSR_BALL_OPTIONS);
    const std::uint32_t boot_location = (options & BOOT_LOCATION_MASK) >> BOOT_LOCATION_SHIFT;
    if (s.service_mode) out("Primary Boot Location: %s\n", BOOT_LOCATION_NAMES[boot_location]);

    if (sst49lf016c::chip_detect() == 1) {
        found(FLASH_MODE_SST49LF016C, sst49lf016c::chip_size());
    } else if (sst49lf004b::chip_detect() == 1) {
        found(FLASH_MODE_SST49LF004B, sst49lf004b::chip_size());
    } else {
        // The SST49LF080A answers LPC ROM cycles only.
        if (boot_location != BOOT_LOCATION_LPC_ROM) {
            out_text("Primary Boot Location changed to LPC ROM.\n");
            options &= ~BOOT_LOCATION_MASK;
            msr_write(MSR_BALL_OPTIONS, options);
        }
        if (sst49lf080a::chip_detect() == 1) {
            found(FLASH_MODE_SST49LF080A, sst49lf080a::chip_size());
        } else {
            report_unsupported_chip();
        }
    }

    if ((options & GPIO20_BALL_OPTION) != 0) {
        if (s.service_mode) out_text("Activate GPIO20.\n");
        options &= ~GPIO20_BALL_OPTION;
        msr_write(MSR_BALL_OPTIONS, options);
    }
}

void report_unsupported_chip() {
    const unsigned manufacturer = phys_read_byte(JEDEC_MANUFACTURER_REGISTER);
    const unsigned device = phys_read_byte(JEDEC_DEVICE_REGISTER);
    out("Manufacturer and Device ID found (JEDEC ID registers): %02xh %02xh\n", manufacturer, device);
    report_error(0, "Flash type is not supported\n");
    out_text("(Only read access is possible.)\n");
    const Action action = settings().action;
    if (action == ACTION_ERASE || action == ACTION_UPDATE) end_process(EXIT_FLASH_TYPE);
    out("Assumed Flash size: %lxh bytes\n", static_cast<long>(settings().flash_size));
}

}  // namespace vortane
