#pragma once
// A hook before some system calls of the program, for the in-process fault tests: the test
// binary is linked with -Wl,--wrap for open, flock, fcntl, fstat and fsync (and the names a
// 32-bit build calls them by), so every such call of the program passes through here. While a hook is
// set it sees each call first; it may act meanwhile (rename a file over a name) and may fail
// the call by returning an errno value.

#include <functional>
#include <string>

namespace vortane::testing {

enum class SystemCall { Open, Flock, Fcntl, Fstat, Fsync };

// Returns 0 to let the call through, or the errno value the call fails with. `command` is
// fcntl's command or open's flags, else 0; `fd` is -1 for open.
using SystemCallHook = std::function<int(SystemCall call, int fd, int command)>;

class ScopedSystemCallHook {
public:
    explicit ScopedSystemCallHook(SystemCallHook hook);
    ~ScopedSystemCallHook();
    ScopedSystemCallHook(const ScopedSystemCallHook&) = delete;
    ScopedSystemCallHook& operator=(const ScopedSystemCallHook&) = delete;
};

// The name an open descriptor leads to (/proc/self/fd), "" when unknown.
std::string name_of_descriptor(int fd);

}  // namespace vortane::testing
