#include "support/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vortane::testing {

namespace {

// One page: the smallest pipe there is, so a few progress figures fill it.
constexpr int PIPE_CAPACITY = 4096;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a descriptor of a process leads to ("pipe:[1234]"); empty when it cannot be read.
std::string descriptor_target(const std::string& process, const std::string& descriptor) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + process + "/fd/" + descriptor, error).string();
}

// True when some thread of the process sits in a write (SYS_write: 1 on x86-64, 4 on 32-bit
// x86, this build's own) to a descriptor that leads to the
// pipe: the program's own thread on Linux; under wine, whichever thread and descriptor wine
// writes the program's standard output through.
bool some_thread_writes_to(pid_t pid, const std::string& pipe) {
    const std::string process = std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task", error)) {
        std::ifstream in(task.path() / "syscall");
        std::string number, descriptor;
        in >> number >> descriptor;
        if (number != std::to_string(SYS_write) || descriptor.rfind("0x", 0) != 0) continue;
        const std::string fd = std::to_string(std::stoull(descriptor.substr(2), nullptr, 16));
        if (descriptor_target(process, fd) == pipe) return true;
    }
    return false;
}

}  // namespace

Session::Session(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                 bool own_process_group) {
    start(program, arguments, directory, own_process_group, false);
}

Session::Session(HoldFirstOutput, const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, bool own_process_group) {
    start(program, arguments, directory, own_process_group, true);
}

void Session::start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                    bool own_process_group, bool held_from_start) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (fcntl(out_pipe[1], F_SETPIPE_SZ, PIPE_CAPACITY) != PIPE_CAPACITY) throw std::runtime_error("pipe size");
    // The test keeps a writing end of standard output for hold_output(), opened anew so that
    // its non-blocking mode is its own: the program's end must stay blocking.
    out_write_ = open(("/proc/self/fd/" + std::to_string(out_pipe[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (out_write_ < 0) throw std::runtime_error("reopen of the output pipe");
    // Filled before the program exists, the pipe holds it at its very first output however
    // fast it starts.
    if (held_from_start) hold_output();
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        if (own_process_group) setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(err_pipe[1]);
    in_ = in_pipe[1];
    out_read_ = out_pipe[0];
    err_ = err_pipe[0];
    close(out_pipe[1]);
    fcntl(out_read_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
}

Session::~Session() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    for (int fd : {in_, out_read_, out_write_, err_}) {
        if (fd >= 0) close(fd);
    }
}

void Session::pump(int timeout_ms) {
    pollfd fds[2] = {{out_read_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int n = poll(fds, 2, timeout_ms);
    if (n <= 0) return;
    char chunk[8192];
    auto drain = [&](int& fd, std::string& sink, bool skip_filler) {
        if (fd < 0) return;
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    // The filler of hold_output() is zero bytes, which the program never prints.
                    if (!(skip_filler && chunk[i] == '\0')) sink += chunk[i];
                }
                continue;
            }
            if (got == 0) {
                close(fd);
                fd = -1;
            }
            return;
        }
    };
    if (fds[0].revents != 0) drain(out_read_, out_, true);
    if (fds[1].revents != 0) drain(err_, err_text_, false);
}

bool Session::wait_for(const std::string& text, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (out_.find(text) == std::string::npos) {
        if (now_ms() > end || out_read_ < 0) return false;
        if (!running()) {
            pump(0);  // what it wrote before it ended
            return out_.find(text) != std::string::npos;
        }
        pump(20);
    }
    return true;
}

void Session::hold_output() {
    // A write of up to a page into a pipe is all or nothing, so smaller and smaller pieces
    // fill the last gap to the byte.
    const std::string filler(PIPE_CAPACITY, '\0');
    for (std::size_t piece = filler.size(); piece > 0; piece /= 2) {
        while (write(out_write_, filler.data(), piece) > 0) {
        }
    }
}

bool Session::wait_until_held(int timeout_ms) {
    // /proc/PID/task/TID/syscall: the number of the call a thread waits in and its first
    // argument, here a write to the descriptor of the output pipe.
    const std::string pipe = descriptor_target("self", std::to_string(out_read_));
    const long long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        if (!running()) return false;
        if (some_thread_writes_to(pid_, pipe)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

namespace {

// The signals the process blocks, from /proc/PID/status; 0 when it cannot be read.
unsigned long long blocked_signals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

bool holds_termination(pid_t pid) {
    const unsigned long long mask = blocked_signals(pid);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        if ((mask & (1ULL << (s - 1))) == 0) return false;
    }
    return true;
}

}  // namespace

char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

bool Session::signal_while_held(int signal_number, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        pump(0);
        if (!running()) return false;
        if (!holds_termination(pid_)) continue;
        kill(pid_, SIGSTOP);
        while (process_state(pid_) != 'T' && now_ms() < end) std::this_thread::yield();
        const bool holding = holds_termination(pid_);
        if (holding) kill(pid_, signal_number);
        kill(pid_, SIGCONT);
        if (holding) return true;
    }
    return false;
}

// In a write to standard output (its byte count in `count`) with the pipe full.
bool Session::blocked_on_full_pipe(long& count) {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number, descriptor, buffer, size;
    in >> number >> descriptor >> buffer >> size;
    int queued = 0;
    if (number != std::to_string(SYS_write) || descriptor != "0x1" || ioctl(out_read_, FIONREAD, &queued) != 0) return false;
    count = std::stol(size, nullptr, 16);
    return queued == PIPE_CAPACITY;
}

void Session::stop_and_wait() {
    kill(pid_, SIGSTOP);
    const long long end = now_ms() + 5000;
    while (process_state(pid_) != 'T' && now_ms() < end) std::this_thread::yield();
}

bool Session::signal_at_held_write(int signal_number, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        if (!running()) return false;
        long count = 0;
        if (!blocked_on_full_pipe(count)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (holds_termination(pid_)) {
            kill(pid_, signal_number);
            return true;
        }
        // Room for this write and no more: the next one finds the pipe full again.
        stop_and_wait();
        pump(0);
        const std::string filler(static_cast<std::size_t>(PIPE_CAPACITY - std::min<long>(count, PIPE_CAPACITY)), '\0');
        if (!filler.empty() && write(out_write_, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
            kill(pid_, SIGCONT);
            return false;
        }
        kill(pid_, SIGCONT);
        // Until the write has gone through, the pipe is not full: the loop waits for the next.
    }
    return false;
}

bool Session::running(int wait_ms) {
    const long long end = now_ms() + wait_ms;
    for (;;) {
        reap(false);
        if (ended_ || now_ms() >= end) return !ended_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Session::reap(bool wait) {
    if (ended_) return;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (r == pid_) {
        ended_ = true;
        status_ = status;
    }
}

void Session::send_keys(const std::string& keys) {
    if (in_ >= 0 && !keys.empty()) {
        if (write(in_, keys.data(), keys.size()) < 0) {
            // the program may have ended; its result tells
        }
    }
}

void Session::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void Session::signal(int signal_number) {
    if (!ended_) kill(pid_, signal_number);
}

RunResult Session::finish(int timeout_ms) {
    if (out_write_ >= 0) {
        close(out_write_);
        out_write_ = -1;
    }
    close_input();
    const long long end = now_ms() + timeout_ms;
    while ((out_read_ >= 0 || err_ >= 0) && now_ms() < end) pump(50);
    if (out_read_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
    reap(true);
    RunResult result;
    result.out = out_;
    result.err = err_text_;
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    return result;
}

}  // namespace vortane::testing
