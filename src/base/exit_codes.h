#pragma once
// Exit codes of the program: the process status of every run.

namespace vortane {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_ARGUMENT = 1,
    EXIT_FATAL = 2,
    EXIT_WRONG_DEVICE = 3,
    EXIT_FLASH_TYPE = 4,
    EXIT_FILE_IO = 5,
    EXIT_FILE_DATA = 6,
    EXIT_FLASH_IO = 7,
    EXIT_FLASH_DATA = 8,
    EXIT_VERIFY = 9,
    EXIT_MEMORY = 10,
    EXIT_FILE_TYPE = 11,
    EXIT_FILE_VERSION = 12,  // listed in the long help; no step ends a run with it
};

}  // namespace vortane
