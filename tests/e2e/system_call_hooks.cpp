/*
 * Puts a test's callback in front of the program's file calls. A wrapper asks consult(), which
 * runs the hook that ScopedSystemCallHook has set; 0 forwards the call to its __real_ counterpart,
 * and another value goes through failed() and comes back as -1 with errno set, without the real
 * call being made. The hook and its re-entry flag are plain globals without locking, so the
 * wrapped calls and the change of hook belong on one thread.
 */
#include "e2e/system_call_hooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

extern "C" {
// The linker's --wrap option resolves these __real_ names to the original functions. It matches by
// symbol name, hence the C linkage here and on the wrappers.
int __real_open(const char* name, int flags, ...);
int __real_open64(const char* name, int flags, ...);
int __real_flock(int fd, int operation);
int __real_fcntl(int fd, int command, ...);
int __real_fcntl64(int fd, int command, ...);
int __real_fstat(int fd, struct stat* info);
int __real_fstat64(int fd, struct stat64* info);
int __real_fsync(int fd);
#if defined(__i386__)
// A 32-bit build with 64-bit times calls these in place of fstat and fcntl.
int __real___fstat64_time64(int fd, struct stat* info);
int __real___fcntl_time64(int fd, int command, ...);
#endif
}

namespace vortane::testing {

namespace {

// Empty means no hook is set, and the wrappers then only forward.
SystemCallHook hook;
bool inside = false;  // the hook's own calls pass straight through

// Gives the errno value to fail with, or 0 to go ahead.
int consult(SystemCall call, int fd, int command) {
    if (!hook || inside) return 0;
    // A hook that opens a file itself would otherwise land here again and recurse without end. It
    // has to return normally, because the flag is cleared only after the call.
    inside = true;
    const int error = hook(call, fd, command);
    inside = false;
    return error;
}

}  // namespace

// There is one slot: a second object replaces the first one's hook, and its destructor leaves the
// slot empty instead of bringing the first back. Keep the scopes apart, not nested.
ScopedSystemCallHook::ScopedSystemCallHook(SystemCallHook given) { hook = std::move(given); }
ScopedSystemCallHook::~ScopedSystemCallHook() { hook = nullptr; }

std::string name_of_descriptor(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminator, so the string is built from the returned length. For a file
    // that has been unlinked, Linux appends " (deleted)" to the name.
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace vortane::testing

using vortane::testing::consult;
using vortane::testing::SystemCall;

namespace {

// Sets errno after the hook has finished, so values left by the hook's own calls do not show. A
// hook returning EIO makes the caller see -1 and EIO.
int failed(int error) {
    errno = error;
    return -1;
}

}  // namespace

// The mode is there only with O_CREAT or O_TMPFILE; reading it otherwise is harmless on the
// ABIs built for (an int in a register or on the stack).
extern "C" int __wrap_open(const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = va_arg(arguments, unsigned);
    va_end(arguments);
    // No descriptor exists yet, so the hook gets -1 and the open flags in the place of the
    // command.
    if (const int error = consult(SystemCall::Open, -1, flags)) return failed(error);
    return __real_open(name, flags, mode);
}

extern "C" int __wrap_open64(const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = va_arg(arguments, unsigned);
    va_end(arguments);
    // Reported as Open like the plain name, so a hook need not know which of the two the build
    // calls.
    if (const int error = consult(SystemCall::Open, -1, flags)) return failed(error);
    return __real_open64(name, flags, mode);
}

extern "C" int __wrap_flock(int fd, int operation) {
    // The lock operation is not passed on: a hook sees 0 for a shared lock, an exclusive one and
    // an unlock alike.
    if (const int error = consult(SystemCall::Flock, fd, 0)) return failed(error);
    return __real_flock(fd, operation);
}

extern "C" int __wrap_fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    // The third argument is an int, a pointer or absent, depending on the command. A long is as
    // wide as a pointer on Linux, so a struct flock address is forwarded whole.
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    if (const int error = consult(SystemCall::Fcntl, fd, command)) return failed(error);
    return __real_fcntl(fd, command, argument);
}

extern "C" int __wrap_fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    if (const int error = consult(SystemCall::Fcntl, fd, command)) return failed(error);
    return __real_fcntl64(fd, command, argument);
}

extern "C" int __wrap_fstat(int fd, struct stat* info) {
    // On a refusal the caller's structure is left unwritten.
    if (const int error = consult(SystemCall::Fstat, fd, 0)) return failed(error);
    return __real_fstat(fd, info);
}

extern "C" int __wrap_fstat64(int fd, struct stat64* info) {
    if (const int error = consult(SystemCall::Fstat, fd, 0)) return failed(error);
    return __real_fstat64(fd, info);
}

extern "C" int __wrap_fsync(int fd) {
    // A refused sync never reaches the kernel, so the hook's error stands in for a failed flush.
    if (const int error = consult(SystemCall::Fsync, fd, 0)) return failed(error);
    return __real_fsync(fd);
}

#if defined(__i386__)
extern "C" int __wrap___fstat64_time64(int fd, struct stat* info) {
    if (const int error = consult(SystemCall::Fstat, fd, 0)) return failed(error);
    return __real___fstat64_time64(fd, info);
}

extern "C" int __wrap___fcntl_time64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    // The same Fcntl value as the other two variants, so one hook serves 32-bit and 64-bit builds.
    if (const int error = consult(SystemCall::Fcntl, fd, command)) return failed(error);
    return __real___fcntl_time64(fd, command, argument);
}
#endif
