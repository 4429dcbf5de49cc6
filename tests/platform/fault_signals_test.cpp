// The signals of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) inside a
// termination hold: sent by another process they wait for the release like any request; a real
// fault ends the process at once. And of several held signals, the one named at the release
// ends the process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/host_platform.h"

namespace vortane {
namespace {

// Real faults, each raising its signal in the process itself (si_code > 0). Kept out of the
// optimiser's sight by volatile.
void segmentation_fault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}
void bus_error() {
    // A page beyond the end of the file it maps.
    const int fd = ::memfd_create("empty", 0);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    (void)*static_cast<volatile char*>(page);
}
void illegal_instruction() { __builtin_trap(); }
void abort_call() { std::abort(); }
#if defined(__i386__) || defined(__x86_64__)
// The division by zero in the processor itself: in C++ it would be undefined (and the
// sanitizer's to report).
void arithmetic_fault() {
    int quotient = 0;
    __asm__ volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" : "=a"(quotient) : : "ecx", "edx");
    (void)quotient;
}
void breakpoint() { __asm__ volatile("int3"); }
#endif

struct Fault {
    const char* name;
    int signal_number;
    void (*cause)();
};

const Fault FAULTS[] = {
    {"SIGSEGV", SIGSEGV, segmentation_fault}, {"SIGBUS", SIGBUS, bus_error},  {"SIGILL", SIGILL, illegal_instruction},
    {"SIGABRT", SIGABRT, abort_call},
#if defined(__i386__) || defined(__x86_64__)
    {"SIGFPE", SIGFPE, arithmetic_fault},     {"SIGTRAP", SIGTRAP, breakpoint},
#endif
};

// The child as the program starts: the default action for every fault signal (a sanitizer's
// handlers put aside), and no core dump in the test's directory.
void as_the_program_starts() {
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) ::signal(signal_number, SIG_DFL);
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

TEST(HostTermination, ARealFaultEndsTheProcessAtOnceInsideAHold) {
    for (const Fault& fault : FAULTS) {
        SCOPED_TRACE(fault.name);
        const ChildResult result = in_child([&fault] {
            as_the_program_starts();
            HostPlatform host;
            host.hold_termination();
            host.write_out("held ", 5);
            host.flush_out();
            fault.cause();
            host.write_out("went on", 7);
            host.flush_out();
            host.release_termination();
        });
        ASSERT_TRUE(WIFSIGNALED(result.status)) << result.out;
        EXPECT_EQ(WTERMSIG(result.status), fault.signal_number);
        EXPECT_EQ(result.out, "held ");
    }
}

TEST(HostTermination, AFaultSignalAnotherProcessSendsWaitsForTheRelease) {
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        const ChildResult result = in_child([signal_number] {
            as_the_program_starts();
            HostPlatform host;
            host.hold_termination();
            const pid_t sender = ::fork();
            if (sender == 0) {
                ::kill(::getppid(), signal_number);
                ::_exit(0);
            }
            ::waitpid(sender, nullptr, 0);
            host.write_out("held ", 5);
            if (HostPlatform::held_ending_signal() == signal_number) host.write_out("named ", 6);
            host.release_termination();
            host.write_out("after", 5);
            host.flush_out();
        });
        ASSERT_TRUE(WIFSIGNALED(result.status)) << result.out;
        EXPECT_EQ(WTERMSIG(result.status), signal_number);
        EXPECT_EQ(result.out, "held named ");
    }
}

// Of several held signals the one named as ending the process is the one that ends it, also
// when another came in after it was named.
TEST(HostTermination, TheNamedSignalIsTheOneThatEndsTheProcess) {
    const struct {
        std::vector<int> before;  // sent before the signal is named
        int named;
        int after;  // sent after
    } cases[] = {
        {{SIGTERM, SIGINT}, SIGINT, SIGHUP},  // the lowest number, and a lower one later
        {{SIGINT, SIGSEGV}, SIGSEGV, 0},      // a fault signal first, as the kernel delivers
        {{SIGUSR1}, SIGUSR1, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const ChildResult result = in_child([&c] {
            as_the_program_starts();
            HostPlatform host;
            host.hold_termination();
            for (const int signal_number : c.before) ::kill(::getpid(), signal_number);
            const int named = HostPlatform::held_ending_signal();
            if (c.after != 0) ::kill(::getpid(), c.after);
            host.write_out(named == c.named ? "named " : "other ", 6);
            host.release_termination_ending_by(named);
            host.write_out("after", 5);
            host.flush_out();
        });
        ASSERT_TRUE(WIFSIGNALED(result.status)) << result.out;
        EXPECT_EQ(WTERMSIG(result.status), c.named);
        EXPECT_EQ(result.out, "named ");
    }
}

}  // namespace
}  // namespace vortane
