/*
 * Resetting assigns defaults into the one static record, so held references stay valid.
 */
#include "base/run_settings.h"

namespace vortane {

namespace {
RunSettings g_settings;
}  // namespace

RunSettings& settings() { return g_settings; }

void reset_settings() { g_settings = RunSettings{}; }

}  // namespace vortane
