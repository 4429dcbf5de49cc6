#pragma once
// For tests that send the signals of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) with
// kill.

#include <cstdlib>
#include <optional>
#include <string>

namespace vortane::testing {

// A sanitized program catches the signals of a fault to report them as crashes; for the
// duration of a test the programs it starts leave them to their default action, as the
// program has it without a sanitizer.
class DefaultFaultActions {
public:
    DefaultFaultActions() {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options != nullptr) before_ = options;
        const std::string added = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        setenv("ASAN_OPTIONS", (before_ ? *before_ + ":" + added : added).c_str(), 1);
    }
    ~DefaultFaultActions() {
        if (before_) {
            setenv("ASAN_OPTIONS", before_->c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }
    DefaultFaultActions(const DefaultFaultActions&) = delete;
    DefaultFaultActions& operator=(const DefaultFaultActions&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace vortane::testing
