// The host console: key mode on a terminal and its restoration on every way out, escape
// sequences as one key, and termination requests kept back while held.
//
// The terminal tests run the built program with a pseudo-terminal as its controlling terminal,
// standard input, output and error, as in an interactive shell (the terminal's output
// processing is off, so the bytes are exact), and look at the terminal's mode from the other
// side.

#include "platform/host_platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "platform/child_process.h"
#include "support/run_binary.h"

namespace vortane {
namespace {

using testing::PROGRAM;
using testing::SERVICE_WORD;
using testing::visible;

const std::string PROMPT = "Press a key to continue help...";
// Generous: these bound a hang, they do not time anything.
constexpr auto PATIENCE = std::chrono::seconds(20);

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool in_key_mode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_iflag & ICRNL) == 0; }

bool in_line_mode(const termios& mode) {
    return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) && (mode.c_iflag & ICRNL) != 0;
}

// A machine without pseudo-terminals (a bare container) skips the terminal tests.
bool terminals_available() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    ::close(master);
    return true;
}

#define SKIP_WITHOUT_TERMINALS() \
    if (!terminals_available()) GTEST_SKIP() << "no pseudo-terminals on this machine"

// The program with a pseudo-terminal as controlling terminal and all three standard streams.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string>& arguments) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
        const std::string slave_name = ::ptsname(master_);
        slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0) throw std::runtime_error("pty slave");
        termios mode{};
        ::tcgetattr(slave_, &mode);
        mode.c_lflag |= ICANON | ECHO;
        mode.c_iflag |= ICRNL;
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // no CR before each line end
        ::tcsetattr(slave_, TCSANOW, &mode);

        std::vector<std::string> storage{PROGRAM};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            for (int fd : {0, 1, 2}) ::dup2(slave_, fd);
            for (int fd : {slave_, master_}) ::close(fd);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
            ::execv(PROGRAM, argv.data());
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads output until it holds the prompt `prompts` times; false when the program ended or
    // took too long first.
    bool wait_for_prompts(std::size_t prompts) {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (count_of(output, PROMPT) < prompts) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
        }
        return true;
    }
    // Waits until the program has switched the terminal to key mode.
    bool wait_for_key_mode() {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (!in_key_mode(terminal_mode())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    termios terminal_mode() const {
        termios mode{};
        ::tcgetattr(slave_, &mode);
        return mode;
    }
    // Reads the rest of the output and waits for the end of the program.
    // The test keeps the terminal open, so its output has no end: it is read until the program
    // has ended and nothing more is waiting.
    int wait_status() {
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) (void)read_some(50);
        exited_ = true;
        while (read_waiting()) {
        }
        return status;
    }
    pid_t pid() const { return pid_; }

    std::string output;

private:
    bool read_some(int timeout_ms) {
        pollfd descriptor{master_, POLLIN, 0};
        if (::poll(&descriptor, 1, timeout_ms) <= 0) return timeout_ms >= 0;
        return read_waiting();
    }
    // False when nothing is waiting to be read.
    bool read_waiting() {
        pollfd descriptor{master_, POLLIN, 0};
        if (::poll(&descriptor, 1, 0) <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got <= 0) return false;
        output.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    bool exited_ = false;
};

TEST(HostConsole, EscapeSequencesAreOneKeyAndALoneEscStopsTheHelp) {
    SKIP_WITHOUT_TERMINALS();
    TerminalRun run({SERVICE_WORD, "-h"});
    ASSERT_TRUE(run.wait_for_prompts(1)) << visible(run.output);
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("\x1b[A");  // cursor up
    ASSERT_TRUE(run.wait_for_prompts(2)) << visible(run.output);
    run.type("\x1b[15~");  // F5
    ASSERT_TRUE(run.wait_for_prompts(3)) << visible(run.output);
    run.type("\x1b");
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The same as two ordinary keys and ESC from a pipe.
    const testing::RunResult piped = testing::run_binary(PROGRAM, {SERVICE_WORD, "-h"}, {"ab\x1b", "", -1});
    EXPECT_EQ(run.output, piped.out) << visible(run.output);
    EXPECT_TRUE(in_line_mode(run.terminal_mode()));
}

TEST(HostConsole, EnterOnTheTerminalContinuesTheHelp) {
    SKIP_WITHOUT_TERMINALS();
    TerminalRun run({"-h"});
    ASSERT_TRUE(run.wait_for_prompts(1));
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("\r");
    ASSERT_TRUE(run.wait_for_prompts(2));
    run.type("x");
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const testing::RunResult piped = testing::run_binary(PROGRAM, {"-h"}, {"\r\r", "", -1});
    EXPECT_EQ(run.output, piped.out) << visible(run.output);
    EXPECT_TRUE(in_line_mode(run.terminal_mode()));
}

TEST(HostConsole, SignalsAtAPromptRestoreTheTerminal) {
    SKIP_WITHOUT_TERMINALS();
    struct Case {
        const char* name;
        int signal_number;
        bool typed;  // sent by the terminal (Ctrl-C) rather than by kill()
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"Ctrl-C typed", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun run({"-h"});
        ASSERT_TRUE(run.wait_for_prompts(1));
        ASSERT_TRUE(run.wait_for_key_mode());
        if (c.typed) {
            run.type("\x03");
        } else {
            ::kill(run.pid(), c.signal_number);
        }
        const int status = run.wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal_number);
        EXPECT_TRUE(in_line_mode(run.terminal_mode()));
    }
}

// ---- Pauses ------------------------------------------------------------------------------------

TEST(HostPause, SleepsWithoutSpendingProcessorTime) {
    HostPlatform host;
    const std::clock_t cpu_start = std::clock();
    const std::uint32_t start = host.clock_ms();
    host.sleep_ms(300);
    const std::uint32_t elapsed = host.clock_ms() - start;
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 3000u);
    EXPECT_LT(cpu_ms, 100.0) << "a busy wait";
}

// ---- Termination holds, in a child process of the test -----------------------------------------

TEST(HostTermination, ASignalKeptBackTakesEffectAtTheLastRelease) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const ChildResult result = in_child([signal_number] {
            HostPlatform host;
            host.hold_termination();
            host.hold_termination();
            ::kill(::getpid(), signal_number);
            host.write_out("held ", 5);
            host.release_termination();
            host.write_out("still held ", 11);
            host.release_termination();
            host.write_out("after", 5);
            host.flush_out();
        });
        ASSERT_TRUE(WIFSIGNALED(result.status)) << result.out;
        EXPECT_EQ(WTERMSIG(result.status), signal_number);
        // Buffered output is written before the signal ends the process.
        EXPECT_EQ(result.out, "held still held ");
    }
}

TEST(HostTermination, ReleaseWithoutASignalGoesOn) {
    const ChildResult result = in_child([] {
        HostPlatform host;
        {
            TerminationHold hold(host);
        }
        // Outside a hold a signal ends the process at once.
        host.write_out("free", 4);
        host.flush_out();
        ::kill(::getpid(), SIGTERM);
        host.write_out(" never", 6);
        host.flush_out();
    });
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGTERM);
    EXPECT_EQ(result.out, "free");
}

TEST(HostTermination, AnIgnoredSignalStaysIgnored) {
    const ChildResult result = in_child([] {
        ::signal(SIGHUP, SIG_IGN);
        HostPlatform host;
        host.hold_termination();
        ::kill(::getpid(), SIGHUP);
        host.release_termination();
        host.write_out("alive", 5);
        host.flush_out();
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.out, "alive");
}

}  // namespace
}  // namespace vortane
