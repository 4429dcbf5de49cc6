#pragma once
// Finding the fitted flash chip (device mode): boot location, the three drivers in their order,
// the GPIO20 ball option. Sets flash_mode and flash_size.

namespace vortane {

// May end the process with exit 4 (unsupported chip on erase or update).
void identify_flash();
// Prints the JEDEC IDs and the error; ends the process with exit 4 for erase and update.
void report_unsupported_chip();

}  // namespace vortane
