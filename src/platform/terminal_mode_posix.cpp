#include "platform/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/held_signals.h"

namespace vortane::terminal_mode {

namespace {

// ---- Process-wide console state, shared with the signal handlers ---------------------------
// The handlers only read these and call async-signal-safe functions (tcsetattr, sigaction,
// sigprocmask, raise).

bool g_terminal_checked = false;
bool g_terminal = false;  // standard input is a terminal in key mode, or was
termios g_line_mode{};    // the terminal's mode as found, put back on the way out
termios g_key_mode{};
volatile sig_atomic_t g_key_mode_on = 0;

bool g_handlers_installed = false;

// Other signals that end the process: they only put the terminal back first.
constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGABRT};

}  // namespace

void restore_terminal() {
    if (g_key_mode_on != 0) {
        // The flag is cleared last: a signal that comes in between restores once more.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_line_mode);
        g_key_mode_on = 0;
    }
}

namespace {

void restore_terminal_at_exit() { restore_terminal(); }

void install_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

// Puts the terminal back, then lets the signal do what it does by default.
void on_fatal_signal(int signal_number) {
    const int saved_errno = errno;
    restore_terminal();
    install_handler(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::raise(signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // delivered here, and ends the process
    errno = saved_errno;
}

// Ctrl-Z: the shell gets its terminal back as it was, and key mode returns on SIGCONT.
void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    const bool was_in_key_mode = g_key_mode_on != 0;
    restore_terminal();
    install_handler(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::raise(signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here until continued
    install_handler(signal_number, on_stop_signal);
    if (was_in_key_mode) {
        g_key_mode_on = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode);
    }
    errno = saved_errno;
}

// A signal the process was started with ignored (nohup, a background job) stays ignored.
void catch_unless_ignored(int signal_number, void (*handler)(int)) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    install_handler(signal_number, handler);
}

}  // namespace

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    for (const int signal_number : held_signals::TERMINATION_SIGNALS) catch_unless_ignored(signal_number, on_fatal_signal);
    for (const int signal_number : FATAL_SIGNALS) catch_unless_ignored(signal_number, on_fatal_signal);
}

bool is_terminal() { return g_terminal; }

// Key mode: single keys without echo. Enter arrives as 13 (no CR to NL mapping); Ctrl-C still
// interrupts (ISIG stays on); output processing stays as it was.
void enter_key_mode() {
    if (g_terminal_checked) return;
    g_terminal_checked = true;
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &g_line_mode) != 0) return;
    g_terminal = true;
    g_key_mode = g_line_mode;
    g_key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    g_key_mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    g_key_mode.c_cc[VMIN] = 1;
    g_key_mode.c_cc[VTIME] = 0;
    install_handlers();
    catch_unless_ignored(SIGTSTP, on_stop_signal);
    std::atexit(restore_terminal_at_exit);
    g_key_mode_on = 1;  // set first: a signal in between then restores a mode that is still the old one
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode);
}

}  // namespace vortane::terminal_mode
