#include "platform/held_signals.h"

namespace vortane::held_signals {

namespace {

// Every other signal whose default action ends the process: kept back while held as well, and
// left to their default action otherwise. The real-time signals are added when the set is built.
constexpr int OTHER_ENDING_SIGNALS[] = {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,
                                        SIGPWR,  SIGXCPU, SIGSTKFLT};
// The signals a fault of the program raises. Blocked while held too: one that another process
// sent (kill, sigqueue) then waits like any request, while a real fault cannot wait and is not
// kept back by the block: the kernel delivers it at once with its default action (ending the
// process, with a core dump where enabled). abort() unblocks SIGABRT itself before raising it.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
// The ones the kernel delivers before any other pending signal.
constexpr int SYNCHRONOUS_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE, SIGSYS};
// Requests to stop the process: a stop while held would leave the flash unlocked for as long
// as the shell keeps the job stopped, so they wait for the end of the hold too.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool ignored(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

sigset_t held_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : TERMINATION_SIGNALS) sigaddset(&set, signal_number);
    for (const int signal_number : OTHER_ENDING_SIGNALS) sigaddset(&set, signal_number);
    for (const int signal_number : FAULT_SIGNALS) sigaddset(&set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) sigaddset(&set, signal_number);
    for (const int signal_number : STOP_SIGNALS) sigaddset(&set, signal_number);
    return set;
}

bool is_stop(int signal_number) {
    for (const int stop : STOP_SIGNALS) {
        if (stop == signal_number) return true;
    }
    return false;
}

sigset_t released(const sigset_t& before) {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const sigset_t held = held_set();
    sigset_t result;
    sigemptyset(&result);
    // A blocked signal is kept pending even while it is ignored; the release drops it.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&held, signal_number) == 1 && sigismember(&pending, signal_number) == 1 &&
            sigismember(&before, signal_number) != 1 && !ignored(signal_number)) {
            sigaddset(&result, signal_number);
        }
    }
    return result;
}

int first_ending(const sigset_t& released) {
    for (const int signal_number : SYNCHRONOUS_SIGNALS) {
        if (sigismember(&released, signal_number) == 1) return signal_number;
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&released, signal_number) == 1 && !is_stop(signal_number)) return signal_number;
    }
    return 0;
}

}  // namespace vortane::held_signals
