#include "base/run_settings.h"

#include <cassert>

namespace vortane {

namespace {
RunSettings g_settings;
Platform* g_platform = nullptr;
}  // namespace

RunSettings& settings() { return g_settings; }

Platform& platform() {
    assert(g_platform != nullptr);
    return *g_platform;
}

void begin_run(Platform& run_platform) {
    g_settings = RunSettings{};
    g_platform = &run_platform;
}

void end_run() {
    g_settings.image_file = nullptr;
    g_platform = nullptr;
}

}  // namespace vortane
