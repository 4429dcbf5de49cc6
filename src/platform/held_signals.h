#pragma once
// Which signals a termination hold keeps back (HostPlatform::hold_termination), and which of
// those that came in meanwhile take effect at its release.

#include <signal.h>

namespace vortane::held_signals {

// Requests to end the process: kept back while held, and caught so that the terminal is put
// back before they end it.
inline constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Every signal a hold blocks: the requests above, every other signal whose default action ends
// the process (the real-time ones among them), the signals of a fault, and the stop requests.
[[nodiscard]] sigset_t held_set();
[[nodiscard]] bool is_stop(int signal_number);
// The held signals that are pending and take effect at the release: not blocked before the
// hold (before) and not ignored.
[[nodiscard]] sigset_t released(const sigset_t& before);
// Of those, the one that ends the process, in the order the kernel delivers them; 0 when only
// stop requests (or nothing) came in.
[[nodiscard]] int first_ending(const sigset_t& released);

}  // namespace vortane::held_signals
