#pragma once
// Finding the fitted flash chip (device mode): the boot location, the chips in their probe
// order, the GPIO20 ball option. Prints nothing: the caller reports what was found.

#include <cstdint>

#include "flash/hardware_access.h"

namespace vortane {

class Platform;
struct Chip;

struct FlashIdentification {
    const char* boot_location;   // the primary boot location as found
    bool boot_location_changed;  // switched to LPC ROM for a chip that answers nothing else
    const Chip* chip;            // nullptr when no supported chip answered
    // The JEDEC ID registers, read when no supported chip answered.
    std::uint8_t manufacturer_id;
    std::uint8_t device_id;
    std::uint32_t ball_options;  // low half of the ball-options MSR as identification left it
    MsrOutcome msr;              // a failed access of the ball-options MSR ends identification
};

[[nodiscard]] FlashIdentification identify_flash(Platform& hw);
// Makes the pin GPIO20 where the ball options say it is not; changed tells whether it had to.
[[nodiscard]] MsrOutcome activate_gpio20(Platform& hw, std::uint32_t ball_options, bool& changed);

}  // namespace vortane
