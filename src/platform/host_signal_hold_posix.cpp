// The termination hold of the host platform: the signals it keeps back while a step must not
// be cut short, and what happens to those that came in at its release.
#include <signal.h>

#include "platform/ending_notice.h"
#include "platform/held_signals.h"
#include "platform/host_platform.h"
#include "platform/terminal_mode.h"

namespace vortane {

namespace {

int g_hold_depth = 0;
sigset_t g_mask_before_hold;

}  // namespace

void HostPlatform::hold_termination() { hold_signals(); }

void HostPlatform::hold_signals() {
    if (g_hold_depth++ > 0) return;
    terminal_mode::install_handlers();
    const sigset_t held = held_signals::held_set();
    ::sigprocmask(SIG_BLOCK, &held, &g_mask_before_hold);
}

int HostPlatform::pending_termination() {
    const int ending = held_ending_signal();
    return ending == 0 ? 0 : 128 + ending;
}

int HostPlatform::held_ending_signal() {
    if (g_hold_depth == 0) return 0;
    return held_signals::first_ending(held_signals::released(g_mask_before_hold));
}

void HostPlatform::release_termination() { release_termination_ending_by(g_hold_depth == 1 ? held_ending_signal() : 0); }

void HostPlatform::release_termination_ending_by(int ending_signal) {
    if (g_hold_depth == 1) {
        const sigset_t released = held_signals::released(g_mask_before_hold);
        bool ending = ending_signal != 0;
        bool stopping = false;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            if (sigismember(&released, signal_number) == 1) (held_signals::is_stop(signal_number) ? stopping : ending) = true;
        }
        // The run's last words (its report) while the request is still held.
        if (ending_signal != 0) give_ending_notice(ending_signal);
        // The screen shows everything up to here before the process ends or stops; a stop puts
        // the terminal back by its own handler.
        if (ending) terminal_mode::restore_terminal();
        if (ending || stopping) flush_out();
    }
    release_signals(ending_signal);
}

void HostPlatform::release_signals(int ending_signal) {
    if (g_hold_depth == 0 || --g_hold_depth > 0) return;
    if (ending_signal != 0) {
        // Alone first: it ends the process here, before any signal that came in after it was named.
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, ending_signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr);  // a kept-back signal takes effect here
}

}  // namespace vortane
