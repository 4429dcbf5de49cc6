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

struct ExitCodeMeaning {
    ExitCode code;
    const char* meaning;  // in the long help's words
};

// The one list of exit codes and what they mean, in order. The long help, vortane(1) and the
// README quote it; tests/app/exit_code_list_test.cpp holds them to it.
inline constexpr ExitCodeMeaning EXIT_CODE_MEANINGS[] = {
    {EXIT_OK, "no error"},
    {EXIT_ARGUMENT, "invalid command line argument"},
    {EXIT_FATAL, "fatal error"},
    {EXIT_WRONG_DEVICE, "wrong device (not a H&V TK310/410 or TKC310)"},
    {EXIT_FLASH_TYPE, "Flash type not supported"},
    {EXIT_FILE_IO, "file I/O error"},
    {EXIT_FILE_DATA, "invalid file data"},
    {EXIT_FLASH_IO, "Flash I/O error"},
    {EXIT_FLASH_DATA, "invalid flash data"},
    {EXIT_VERIFY, "verify error"},
    {EXIT_MEMORY, "memory handling error"},
    {EXIT_FILE_TYPE, "invalid file type (wrong device ID or variant)"},
    {EXIT_FILE_VERSION, "invalid file version"},
};

}  // namespace vortane
