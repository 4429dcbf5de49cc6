// Placeholder until this module is built.
#include "flash/chip_identification.h"

#include <cstdlib>

namespace vortane {

void identify_flash() {}
void report_unsupported_chip() {}

}  // namespace vortane
