// Placeholder until this module is built.
#include "app/platform_id.h"

#include <cstdlib>

namespace vortane {

bool identify_pc_type() { std::abort(); }
std::uint16_t read_panel_register() { std::abort(); }
bool is_qvga_panel() { std::abort(); }
void clear_cmos_locations() {}
void reset_system() {}

}  // namespace vortane
