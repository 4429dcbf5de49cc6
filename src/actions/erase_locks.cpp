// Placeholder until this module is built.
#include "actions/erase_locks.h"

#include "app/file.h"
#include <cstdlib>

namespace vortane {

int set_block_locks(FlashOffset, std::int32_t, LockDirection) { std::abort(); }
int erase_blocks(FlashOffset, std::int32_t) { std::abort(); }
int erase_sectors(FlashOffset, std::int32_t) { std::abort(); }

}  // namespace vortane
