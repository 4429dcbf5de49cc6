#pragma once
// The console of the current run: the main routine attaches it to the run's platform for the
// duration of the run. Everything else of the platform is handed to the steps that need it.

namespace vortane {

class Platform;

// Used by the main routine (and in-process tests) only: start a run on the given platform with
// its console attached; end it again.
void begin_run(Platform& run_platform);
void end_run();

}  // namespace vortane
