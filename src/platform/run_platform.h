#pragma once
// The platform of the current run, set by the main routine for the duration of the run.

namespace vortane {

class Platform;

Platform& platform();

// Used by the main routine (and in-process tests) only: start a run on the given platform with
// its console attached; end it again. The run's settings are the main routine's to reset.
void begin_run(Platform& run_platform);
void end_run();

}  // namespace vortane
