#pragma once
// Runs a piece of a test in a child process, for what ends or stops a process: signals, faults.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vortane {

struct ChildResult {
    std::string out;
    int status = 0;
};

// Runs body in a child whose standard output is captured; the child ends with exit code 0 when
// body returns.
template <typename Body>
inline ChildResult in_child(Body body) {
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
        body();
        ::_exit(0);
    }
    ::close(out_pipe[1]);
    ChildResult result;
    char chunk[256];
    for (ssize_t got; (got = ::read(out_pipe[0], chunk, sizeof chunk)) > 0;) result.out.append(chunk, static_cast<std::size_t>(got));
    ::close(out_pipe[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

}  // namespace vortane
