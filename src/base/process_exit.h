#pragma once
// Ending the run from inside the command line's parse (-? and -h, with 0). The request unwinds
// to the main routine, which closes what is open and returns the code, so tests and the
// simulator can run the program in-process. Every other step hands its Status back instead.

#include "base/exit_codes.h"

namespace vortane {

struct ProcessExit {
    ExitCode code;
};

[[noreturn]] inline void end_process(ExitCode code) { throw ProcessExit{code}; }

}  // namespace vortane
