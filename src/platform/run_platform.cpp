/*
 * Attaches the console to a run's platform and detaches it afterwards.
 */
#include "platform/run_platform.h"

#include "base/console.h"
#include "platform/platform.h"

namespace vortane {

void begin_run(Platform& run_platform) { attach_console(run_platform); }

void end_run() { detach_console(); }

}  // namespace vortane
