/*
 * Identifies the fitted flash chip by reading the ball options for the boot location, then trying
 * each candidate's detection in probe order until one answers. The ball options it returns include
 * any switch made on the way; activate_gpio20 builds its write on the value passed in, so passing
 * that result on keeps the switch.
 */
#include "flash/chip_identification.h"

#include "flash/chip.h"
#include "flash/hardware_access.h"

namespace vortane {

namespace {

// Ball options of the companion chip (their low half, as the platform reads them).
constexpr std::uint32_t BOOT_LOCATION_MASK = 0x0000000C;  // bits 3:2, primary boot location
constexpr unsigned BOOT_LOCATION_SHIFT = 2;
constexpr std::uint32_t BOOT_LOCATION_LPC_ROM = 0;
constexpr std::uint32_t GPIO20_BALL_OPTION = 0x00000010;  // set: the pin is not GPIO20

constexpr const char* BOOT_LOCATION_NAMES[] = {"LPC ROM", "Reserved", "Flash", "Firmware Hub"};

}  // namespace

FlashIdentification identify_flash(Platform& hw) {
    FlashIdentification found{};
    found.msr = hw.read_ball_options(found.ball_options);
    const std::uint32_t boot_location = (found.ball_options & BOOT_LOCATION_MASK) >> BOOT_LOCATION_SHIFT;
    // Set before the read's outcome is checked, so the caller has a name even on failure. The
    // two-bit field stays within the four names: 0x8 gives index 2, "Flash".
    found.boot_location = BOOT_LOCATION_NAMES[boot_location];
    if (!found.msr) return found;

    for (const Chip* candidate : chip_probe_order()) {
        // Switches at most once, and only when such a chip's turn comes, so the chips before it
        // are probed at the boot location as found.
        if (candidate->lpc_rom_cycles_only && boot_location != BOOT_LOCATION_LPC_ROM && !found.boot_location_changed) {
            found.ball_options &= ~BOOT_LOCATION_MASK;
            found.boot_location_changed = true;
            found.msr = hw.write_ball_options(found.ball_options);
            if (!found.msr) return found;
        }
        if (chip::detect(hw, *candidate)) {
            found.chip = candidate;
            return found;
        }
    }
    found.manufacturer_id = phys_read_byte(hw, JEDEC_MANUFACTURER_REGISTER);
    found.device_id = phys_read_byte(hw, JEDEC_DEVICE_REGISTER);
    return found;
}

MsrOutcome activate_gpio20(Platform& hw, std::uint32_t ball_options, bool& changed) {
    changed = (ball_options & GPIO20_BALL_OPTION) != 0;
    if (!changed) return {};
    return hw.write_ball_options(ball_options & ~GPIO20_BALL_OPTION);
}

}  // namespace vortane
