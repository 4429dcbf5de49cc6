#pragma once
// Ending the process from deep inside a step (-? and -h, delete_file_and_exit, an unsupported
// chip on erase or update). The request unwinds to the main routine, which closes what is open
// and returns the code, so tests and the simulator can run the program in-process.

namespace vortane {

struct ProcessExit {
    int code;
};

[[noreturn]] inline void end_process(int code) { throw ProcessExit{code}; }

}  // namespace vortane
