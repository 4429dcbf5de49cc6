#pragma once
// The platform of the PC the program was built for: the POSIX host or Windows.

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/host_platform.h"
#endif

namespace vortane {

#ifdef _WIN32
using NativePlatform = WindowsPlatform;
#else
using NativePlatform = HostPlatform;
#endif

}  // namespace vortane
