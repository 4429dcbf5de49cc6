// The Windows entry point: the arguments arrive as UTF-16 and are converted to UTF-8 once,
// the encoding the program uses for every name and text.
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "base/utf16_win32.h"
#include "platform/windows_platform.h"

// Called by the MinGW start-up code when linked with -municode.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(vortane::to_utf8(argv[i]));
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    vortane::WindowsPlatform platform;
    return vortane::run_program(platform, argc, pointers.data());
}
