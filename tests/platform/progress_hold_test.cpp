// The host console's progress figures: written at once to a terminal; into a file held until
// 50 ms have passed since the last write, and written before standard error, before a key
// wait and at the end. The clock is the test's, so nothing here waits or times anything.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "support/run_binary.h"

namespace vortane {
namespace {

class ClockedHost : public HostPlatform {
public:
    std::uint32_t clock_ms() override { return now; }
    std::uint32_t now = 1000;
};

// Standard output and error on other descriptors for the lifetime of the object.
class Redirect {
public:
    Redirect(int out_fd, int err_fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
    }
    ~Redirect() {
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int saved_out_;
    int saved_err_;
};

off_t size_of(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

TEST(ProgressHold, IntoAFileFiguresWaitAtMost50msAndNeverPastStandardError) {
    testing::TempDir dir;
    const int out = ::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(dir.file("err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    struct Step {
        const char* name;
        std::uint32_t advance_ms;
        const char* figure;  // written and followed by flush_progress; nullptr: the error
        off_t written;       // bytes of standard output in the file afterwards
    };
    const Step steps[] = {
        {"the first figure starts the clock", 0, "  0%", 0},
        {"49 ms later still held", 49, "  1%", 0},
        {"50 ms after the start both are written", 1, "  2%", 12},
        {"held again after that write", 10, "  3%", 12},
        {"an error writes what waits first", 0, nullptr, 16},
        {"held after the error's write", 49, "  4%", 16},
        {"written once 50 ms have passed", 1, "  5%", 24},
    };
    std::vector<off_t> written;
    off_t at_end = 0;
    {
        Redirect redirect(out, err);
        std::optional<ClockedHost> run(std::in_place);
        ClockedHost& host = *run;
        for (const Step& step : steps) {
            host.now += step.advance_ms;
            if (step.figure != nullptr) {
                host.write_out(step.figure, 4);
                host.flush_progress();
            } else {
                host.write_err("E", 1);
            }
            written.push_back(size_of(out));
        }
        host.write_out("  6%", 4);
        host.flush_progress();
        written.push_back(size_of(out));
        run.reset();  // the end of the run writes what waits
        at_end = size_of(out);
    }
    for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(written[i], steps[i].written) << steps[i].name;
    EXPECT_EQ(written.back(), 24) << "held before the end";
    EXPECT_EQ(at_end, 28) << "written at the end";
    EXPECT_EQ(testing::read_file(dir.file("out")), "  0%  1%  2%  3%  4%  5%  6%");
    EXPECT_EQ(testing::read_file(dir.file("err")), "E");
    ::close(out);
    ::close(err);
}

TEST(ProgressHold, OnATerminalEveryFigureIsWrittenAtOnce) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminals";
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::string seen;
    {
        Redirect redirect(terminal, terminal);
        ClockedHost host;
        for (const char* figure : {"  0%", "  1%"}) {
            host.write_out(figure, 4);
            host.flush_progress();  // the clock stands still: only a terminal writes here
            char buffer[16];
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 5000) != 1) break;  // bounds a hang; nothing is timed
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
        }
    }
    EXPECT_EQ(seen, "  0%  1%");
    ::close(terminal);
    ::close(master);
}

}  // namespace
}  // namespace vortane
