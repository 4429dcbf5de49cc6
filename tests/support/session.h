#pragma once
// A built program running as its own process, driven step by step: the test waits for a text
// on its standard output, can then hold the program still at its next output (its standard
// output is a pipe of one page that the test fills up), act meanwhile (send a signal, shrink a
// file, type keys) and let it go on. Filled before the program writes anything, the pipe holds
// it at its first output exactly. For the fault and interrupt tests, which need something to
// happen at a known point of a run.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vortane::testing {

// The state letter of a process as /proc gives it ('T' stopped, 'R' running, ...; '?' when gone).
char process_state(pid_t pid);

// Tag of the constructor that starts the program with its output already held.
struct HoldFirstOutput {};
inline constexpr HoldFirstOutput hold_first_output{};

class Session {
public:
    // Starts the program with the arguments in the directory (empty: the current one). In a
    // process group of its own it can be stopped by SIGTSTP, SIGTTIN and SIGTTOU (which the
    // system ignores in a group whose parent lies outside the session, as a test's may).
    Session(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory = {},
            bool own_process_group = false);
    // The same, with the output pipe filled before the program starts: it stops at its very
    // first write of standard output, however fast it gets there.
    Session(HoldFirstOutput, const std::string& program, const std::vector<std::string>& arguments,
            const std::string& directory = {}, bool own_process_group = false);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads standard output (and error) until the output holds the text; false when the
    // program ended or timeout_ms passed first.
    bool wait_for(const std::string& text, int timeout_ms = 20000);
    // Fills the output pipe, so that the program stops at its next write of standard output
    // and stays there until finish() reads on.
    void hold_output();
    // After hold_output() at the start: waits until the program sits in its first write of
    // standard output (Linux: /proc/PID/syscall), so the test knows exactly where it stands.
    // False when it ended or timeout_ms passed first.
    bool wait_until_held(int timeout_ms = 20000);
    // Sends the signal while the program holds termination requests back (Linux: the
    // process's blocked signals in /proc/PID/status): it is stopped, found still holding, sent
    // the signal and continued, so the signal lands inside the span for certain. Output is
    // read meanwhile. False when the program ended or timeout_ms passed first.
    bool signal_while_held(int signal_number, int timeout_ms = 20000);
    // The same for a program whose output goes out in few writes (progress figures gathered
    // into a pipe), which may run through a span between two looks: started with its output
    // held, it is let through one write of standard output at a time (stopped meanwhile, the
    // pipe emptied and refilled to leave room for that write alone) until it sits in a write
    // while holding termination requests, and gets the signal there. A write of more than a
    // page may let the write after it through unseen. False when it ended or timeout_ms passed.
    bool signal_at_held_write(int signal_number, int timeout_ms = 20000);
    // True while the process has not ended; waits up to wait_ms for it to end.
    bool running(int wait_ms = 0);
    void send_keys(const std::string& keys);
    void close_input();
    void signal(int signal_number);
    // Reads everything to the end and waits for the process.
    RunResult finish(int timeout_ms = 60000);

    const std::string& out() const { return out_; }
    pid_t pid() const { return pid_; }

private:
    void start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
               bool own_process_group, bool held_from_start);
    void pump(int timeout_ms);
    bool blocked_on_full_pipe(long& count);
    void stop_and_wait();
    void reap(bool wait);

    pid_t pid_ = -1;
    int in_ = -1, out_read_ = -1, out_write_ = -1, err_ = -1;
    std::string out_, err_text_;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace vortane::testing
