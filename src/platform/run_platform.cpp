#include "platform/run_platform.h"

#include <cassert>

#include "base/console.h"
#include "platform/platform.h"

namespace vortane {

namespace {
Platform* g_platform = nullptr;
}  // namespace

Platform& platform() {
    assert(g_platform != nullptr);
    return *g_platform;
}

void begin_run(Platform& run_platform) {
    g_platform = &run_platform;
    attach_console(run_platform);
}

void end_run() {
    detach_console();
    g_platform = nullptr;
}

}  // namespace vortane
