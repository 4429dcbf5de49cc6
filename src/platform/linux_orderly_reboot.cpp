/*
 * Looks for an executable `reboot` in four directories under the given root, starts the first one
 * found and turns its ending into the result. Only exit status 0 within the time limit gives
 * Asked. A failed start, another status or a timeout gives Refused, and no later directory is
 * tried.
 */
#include "platform/linux_orderly_reboot.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vortane {

namespace {

constexpr const char* SYSTEM_DIRECTORIES[] = {"sbin/", "usr/sbin/", "bin/", "usr/bin/"};
constexpr long POLL_NANOSECONDS = 20'000'000;  // 20 ms
constexpr long POLLS_PER_SECOND = 50;

// The exit status, or -1 when the child has not finished within the time (it is killed then).
int wait_for(pid_t child, unsigned seconds) {
    // Time is counted in polls, so 2 seconds allow 100 pauses of 20 ms. With 0 seconds the child
    // is still looked at once before it is killed.
    const long polls = static_cast<long>(seconds) * POLLS_PER_SECOND;
    for (long poll = 0;; ++poll) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (poll >= polls) break;
        const timespec pause{0, POLL_NANOSECONDS};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // The killed child is still reaped here, so that it does not stay behind as a zombie; a signal
    // that interrupts the wait restarts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace

RebootRequest ask_system_to_reboot(const std::string& root, unsigned seconds) {
    std::string base = root;
    // The directory names have no leading slash, so an empty root becomes "/" and "/mnt" becomes
    // "/mnt/".
    if (base.empty() || base.back() != '/') base += '/';
    for (const char* directory : SYSTEM_DIRECTORIES) {
        const std::string program = base + directory + "reboot";
        if (::access(program.c_str(), X_OK) != 0) continue;
        char name[] = "reboot";
        char* const arguments[] = {name, nullptr};
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* const environment[] = {path, nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment) != 0) {
            return RebootRequest::Refused;
        }
        return wait_for(child, seconds) == 0 ? RebootRequest::Asked : RebootRequest::Refused;
    }
    return RebootRequest::Absent;
}

}  // namespace vortane
