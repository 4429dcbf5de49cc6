/*
 * Runs a program in a forked child whose standard input is the slave side of a pseudo-terminal and
 * whose outputs go to temporary files. The keys are written to the master side before the fork,
 * then the child's exit is polled against a deadline. The parent keeps both sides open until it
 * has read the terminal's mode a second time.
 */
#include "support/terminal_input.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vortane::testing {

namespace {

// Waits for the child, killing it after timeout_ms; returns its wait status.
int wait_with_timeout(pid_t child, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            // The blocking wait reaps the killed child and puts SIGKILL into status, so the caller
            // sees the timeout as a signal.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Runs in the child and never returns: 126 means the setup failed, 127 that execv did. Leaving by
// _exit keeps the child from running exit handlers or flushing stdio buffers copied from the
// parent.
[[noreturn]] void exec_child(const std::string& program, std::vector<std::string> argv_storage, int terminal,
                             const std::string& out_path, const std::string& err_path, const std::string& directory) {
    setsid();  // away from the test runner's own terminal, if it has one
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(terminal, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // Changed before execv, so a relative program path is looked up from the new directory.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

TerminalInputRun run_with_terminal_input(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& directory, const std::string& keys, int timeout_ms) {
    TerminalInputRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    const char* slave_name = ptsname(master);
    const int slave = slave_name ? open(slave_name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0 || tcgetattr(slave, &run.before) != 0) {
        close(master);
        return run;
    }
    // The terminal queues the keys until the program reads them. A short write ends the run before
    // the fork, with terminal_ok still false.
    if (!keys.empty() && write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        close(slave);
        close(master);
        return run;
    }

    TempDir files;
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child == 0) exec_child(program, argv_storage, slave, files.file("out"), files.file("err"), directory);
    if (child > 0) {
        const int status = wait_with_timeout(child, timeout_ms);
        if (WIFEXITED(status)) run.result.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.result.signal = WTERMSIG(status);
        run.result.out = read_file(files.file("out"));
        run.result.err = read_file(files.file("err"));
        // Set only here, so every earlier return and a failed fork leave it false.
        run.terminal_ok = tcgetattr(slave, &run.after) == 0;
    }
    close(slave);
    close(master);
    return run;
}

// Of the control characters only VMIN and VTIME count; a changed interrupt key, for instance, goes
// unnoticed.
bool same_terminal_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace vortane::testing
