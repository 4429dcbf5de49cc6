// Placeholder until this module is built.
#include "actions/save.h"

#include <cstdlib>

namespace vortane {

int save_flash_to_file(FlashOffset, std::int32_t, File&) { std::abort(); }

}  // namespace vortane
