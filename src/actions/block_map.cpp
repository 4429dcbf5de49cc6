// Placeholder until this module is built.
#include "actions/block_map.h"

#include "app/file.h"
#include <cstdlib>

namespace vortane {

int show_block_map(FlashOffset, std::int32_t, FlashMode) { std::abort(); }

}  // namespace vortane
