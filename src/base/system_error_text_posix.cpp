/*
 * Passes the number to strerror, whose text a later call may overwrite.
 */
#include <cstring>

#include "base/system_error_text.h"

namespace vortane {

const char* system_error_text(int error_number) { return std::strerror(error_number); }

}  // namespace vortane
